/*
 * Checks how a mnemonic profile is loaded, searched and used to assemble machine instructions.
 * Most tests write the profile text as INTER.PRO, let load fill the shared table aspro, and then
 * query it through get_mnemo or find, or run a source line through domach. The domach tests also
 * depend on the shared assembler state as: the line, pass and location must be set before the
 * call, and the location counters are read back afterwards. In pass 2 an object file must be open
 * during the call and closed before its bytes are read. Expected results sit in tables of cases,
 * so a new rule usually means a new row.
 */
#include "expr/expr.h"
#include "output/output.h"
#include "profile/profile.h"
#include "state/state.h"
#include "statements/statements.h"
#include "support.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>

using namespace kelm;

class profile : public Scratch {};

// Writes INTER.PRO into the scratch directory and loads it.
static void loadtext(const std::string &text) {
    writefile("INTER.PRO", text);
    load(aspro);
}

// A line of exactly n characters before its line end: head, then filler, then tail.
static std::string padded(const std::string &head, char fill, const std::string &tail, size_t n) {
    // head and tail together must not exceed n. The subtraction is unsigned, so a longer pair
    // would wrap to a huge filler count instead of giving zero.
    return head + std::string(n - head.size() - tail.size(), fill) + tail;
}

TEST_F(profile, load_text_format) {
    // An entry needs four blank-terminated fields after the dropped line end. Blank and comment
    // lines are skipped, but the first malformed line ends the load: with BAD 1 2 in the middle,
    // HALT before it stays and LDI after it is not read. Numbers are hexadecimal, stop at the
    // first character that is no digit (0X1F gives 0, 1FH gives 1F) and keep their low 16 bits, so
    // 12345 becomes 2345. In the row of nine digits the last one is not counted, 12345678 leaving
    // 5678, while leading zeros cost nothing.
    static const struct {
        const char *text;
        std::string want;
    } cases[] = {
        {"",                                           ""                    },
        {"; only a comment\n\n   \n",                  ""                    },
        {"NOP 00 01 00\n",                             ""                    }, // no blank after the fourth field
        {"NOP 00 01 00 \n",                            "NOP 0 1 0"           },
        {"NOP 00 01 00 ; no operand\n",                "NOP 0 1 0"           },
        {"NOP 00 01 00;x\n",                           ""                    }, // the comment touches the fourth field
        {"NOP 00 01 00 ",                              ""                    }, // the last piece loses its last character
        {"NOP 00 01 00  ",                             "NOP 0 1 0"           },
        {"NOP 00 01 00 \r\nHALT 0 1 0 \r\n",           "NOP 0 1 0|HALT 0 1 0"},
        {"NOP 00 01 00\r\n",                           ""                    },
        {"NOP\t00 01 00 \n",                           ""                    }, // a tab is no separator: one field short
        {"HALT 0 1 0 \nNOP\t00 01 00 \nLDI 12 3 2 \n", "HALT 0 1 0"          },
        {"\tNOP 00 01 00 \n",                          "\tNOP 0 1 0"         },
        {"A 0X1F 1FH 1f \n",                           "A 0 1F 1F"           },
        {"B 123456789 000000000012 0 \n",              "B 5678 12 0"         },
        {"C Z G+ XY \n",                               "C 0 0 0"             },
        {"D 12345 FFFF 1FF00 \n",                      "D 2345 FFFF FF00"    },
        {"\n   \n; c\n  ldi  12   03  02  ; load\n",   "LDI 12 3 2"          },
        {"jr 30 83 02 ; relative\n",                   "JR 30 83 2"          },
        {"LDI 12 3 2 more text\n",                     "LDI 12 3 2"          },
        {"NOP\n",                                      ""                    },
        {"NOP \n",                                     ""                    },
        {"HALT 0 1 0 \nBAD 1 2 \nLDI 12 3 2 \n",       "HALT 0 1 0"          },
        {"HALT 0 1 0 \nBAD 1 2 3\nLDI 12 3 2 \n",      "HALT 0 1 0"          },
        {"NOP 0 1 0 \nNOP 5 1 0 \n",                   "NOP 0 1 0|NOP 5 1 0" },
        {"Z 7 0 0 \n",                                 "Z 7 0 0"             },
    };
    for (auto &c : cases) {
        loadtext(c.text);
        EXPECT_EQ(profiletables(), c.want) << "profile: " << c.text;
        // Counting the separators gives the index of the last entry, which is what nb_mnemo holds:
        // two entries have one separator and nb_mnemo 1. An empty table has no last index and is
        // marked by -1, so 0 already means one entry.
        int n = 0;
        for (size_t at = 0; (at = c.want.find('|', at)) != std::string::npos; at++)
            n++;
        EXPECT_EQ(aspro.nb_mnemo, c.want.empty() ? -1 : n) << "profile: " << c.text;
    }
}

// A line is read in pieces of 254 characters: the rest of a longer line is a piece of its own,
// and the last character of each piece is dropped like a line end.
TEST_F(profile, load_reads_pieces_of_254) {
    // The third and fourth rows differ by one character. At length 254 the closing blank is the
    // last character of the piece and is dropped, which leaves the fourth field open and stops the
    // load before HALT. At 253 the line end takes that place, the blank survives, and the long run
    // of 2s is stored as its low 16 bits, 2222. In the last row the leftover x characters form a
    // malformed piece of their own, so HALT is not reached.
    static const struct {
        const char *head;
        char fill;
        const char *end;
        size_t len;  // characters of the first line before its line end
        const char *rest, *want;
    } cases[] = {
        {"NOP 0 1 0 ",  ' ', "",  254, "HALT 0 1 0 \n",   "NOP 0 1 0|HALT 0 1 0"    },
        {"NOP 0 1 0 ",  ' ', "",  300, "\nHALT 0 1 0 \n", "NOP 0 1 0|HALT 0 1 0"    },
        {"LDI 12 3 ",   '2', " ", 254, "\nHALT 0 1 0 \n", ""                        },
        {"LDI 12 3 ",   '2', " ", 253, "\nHALT 0 1 0 \n", "LDI 12 3 2222|HALT 0 1 0"},
        {"LDI 12 3 2 ", 'x', "",  400, "\nHALT 0 1 0 \n", "LDI 12 3 2"              },
    };
    for (auto &c : cases) {
        loadtext(padded(c.head, c.fill, c.end, c.len) + c.rest);
        EXPECT_EQ(profiletables(), c.want) << c.head << " " << c.len;
    }
}

TEST_F(profile, load_stops_at_255_entries) {
    std::string text;
    // The code field is the index modulo 10, so the last entry kept, M254, must carry code 4.
    // Entries count from 0, which makes index 254 the 255th, and the slot after it must stay
    // empty.
    for (int i = 0; i < 300; i++)
        text += "M" + std::to_string(i) + " " + std::to_string(i % 10) + " 1 0 \n";
    loadtext(text);
    EXPECT_EQ(aspro.nb_mnemo, 254);
    EXPECT_STREQ(aspro.mnemo[254], "M254");
    EXPECT_EQ(aspro.code[254], 4);
    EXPECT_EQ(get_mnemo(aspro, "M254"), 254);
    EXPECT_EQ(get_mnemo(aspro, "M255"), -1);
    EXPECT_EQ(get_mnemo(aspro, "M299"), -1);
    EXPECT_STREQ(aspro.mnemo[255], "");
}

TEST_F(profile, long_mnemonic_keeps_its_slot_but_never_matches) {
    loadtext("ABCDEFGHIJK 1 2 3 \nABCDEFGHIJ 4 5 6 \nTHIRTYCHARACTERSLONGMNEMONIC12 7 8 9 \n"
             "NOP 0 1 0 \n");
    // Ten characters is the longest name that is kept. A longer one is stored as an empty name
    // with its three numbers intact, so the entries behind it do not move up and NOP is still
    // found at index 3.
    EXPECT_EQ(profiletables(), " 1 2 3|ABCDEFGHIJ 4 5 6| 7 8 9|NOP 0 1 0");
    // The empty word has to give -1 although slots 0 and 2 hold empty names. Otherwise a line
    // without an operation word would pick up the code of an entry whose name was too long.
    static const struct {
        const char *word;
        int want;
    } cases[] = {
        {"ABCDEFGHIJK",                    -1},
        {"abcdefghijk",                    -1},
        {"ABCDEFGHIJ",                     1 },
        {"abcdefghij x",                   1 },
        {"THIRTYCHARACTERSLONGMNEMONIC12", -1},
        {"NOP",                            3 },
        {"",                               -1},
    };
    for (auto &c : cases)
        EXPECT_EQ(get_mnemo(aspro, c.word), c.want) << c.word;
    EXPECT_EQ(find(aspro, "ABCDEFGHIJK", as.mitndx), nullptr);
}

TEST_F(profile, get_mnemo_words) {
    loadtext("NOP 0 1 0 \nNOP 5 1 0 \nLDI 12 3 2 \n\tTAB 1 1 0 \nA;B 1 1 0 \n");
    // The word ends at a blank, a control character or a byte from 7F upwards, but not at a
    // semicolon or comma, so NOP;x is looked up whole and fails. Leading blanks are not skipped
    // here; the caller must pass the start of the word. Case is ignored, and of two entries with
    // the same name the first wins, hence 0 for NOP. A name stored with a leading tab cannot be
    // reached, because the tab ends the word before it begins.
    static const struct {
        const char *word;
        int want;
    } cases[] = {
        {"nop",     0 },
        {"Nop",     0 },
        {"NOP",     0 },
        {"NOP x",   0 },
        {"NOP\tx",  0 },
        {"NOP\n",   0 },
        {"NOP\x80", 0 },
        {"NOP\x7f", 0 },
        {"NOP\x01", 0 },
        {"NOP;x",   -1},
        {"NOP,x",   -1},
        {"",        -1},
        {" NOP",    -1},
        {"\n",      -1},
        {"NOPX",    -1},
        {"NO",      -1},
        {"ldi 1,2", 2 },
        {"TAB",     -1},
        {"\tTAB",   -1},
        {"A;B",     -1},
        {"A",       -1},
    };
    for (auto &c : cases)
        EXPECT_EQ(get_mnemo(aspro, c.word), c.want) << c.word;
}

TEST_F(profile, find_descriptor) {
    loadtext("LDI 12 03 02 ; load a word\n"
             "jr 30 83 02 ; relative jump\n"
             "MOVB 21 03 05 ; two byte operands\n"
             "HALT 00 01 00 ; no operand\n"
             "; comment line\n"
             "Z 7 0 3 \n"
             "NEG 8 FFFF 3 \n"
             "F 1FF 2 1FF \n"
             "L 40 5 3 \n"
             "N2 9 8000 80 \n");
    // The first word packs the third profile field into the high byte and the count less one into
    // the low byte; the second word is the code. LDI 12 03 02 gives 02 and 03 - 1 = 02, so 0202. A
    // count of 0 becomes -1, whose sign fills the high byte as well, which is why Z shows FFFF
    // whatever its third field says. For F the third field 1FF is cut to FF by the shift into 16
    // bits.
    static const struct {
        const char *word;
        uint16_t w0, w1;
    } cases[] = {
        {"LDI",  0x0202, 0x12 },
        {"JR",   0x0282, 0x30 },
        {"movb", 0x0502, 0x21 },
        {"HALT", 0,      0    },
        {"Z",    0xFFFF, 7    },
        {"NEG",  0xFFFE, 8    },
        {"F",    0xFF01, 0x1FF},
        {"L",    0x0304, 0x40 },
        {"N2",   0x7FFF, 9    }, // a negative length keeps the kinds out
    };
    for (auto &c : cases) {
        int16_t *d = find(aspro, c.word, as.mitndx);
        // On success find returns the buffer it was given, so the descriptor lives in as.mitndx
        // and the next successful search overwrites it. The assertion stops the test before d is
        // read if the word was not found.
        ASSERT_EQ(d, as.mitndx) << c.word;
        EXPECT_EQ(uint16_t(d[0]), c.w0) << c.word;
        EXPECT_EQ(uint16_t(d[1]), c.w1) << c.word;
    }
    EXPECT_EQ(find(aspro, "NOPE", as.mitndx), nullptr);
    EXPECT_EQ(find(aspro, "", as.mitndx), nullptr);
    EXPECT_EQ(find(aspro, "LDI;", as.mitndx), nullptr);
}

TEST_F(profile, missing_profile_loads_nothing) {
    load(aspro);
    EXPECT_EQ(aspro.nb_mnemo, -1);
    EXPECT_EQ(get_mnemo(aspro, "NOP"), -1);
    EXPECT_EQ(get_mnemo(aspro, ""), -1);
    EXPECT_EQ(find(aspro, "NOP", as.mitndx), nullptr);
    setline("NOP\n");
    EXPECT_EQ(domach(), 0);
}

TEST_F(profile, each_load_starts_afresh) {
    loadtext("OLD 1 1 0 \n");
    EXPECT_EQ(get_mnemo(aspro, "OLD"), 0);
    loadtext("NEW 2 1 0 \nOLD 3 1 0 \n");
    EXPECT_EQ(get_mnemo(aspro, "NEW"), 0);
    EXPECT_EQ(get_mnemo(aspro, "OLD"), 1);
    // A failed load must also empty the table: with the file gone, NEW from the previous load may
    // not linger.
    std::remove("INTER.PRO");
    load(aspro);
    EXPECT_EQ(aspro.nb_mnemo, -1);
    EXPECT_EQ(get_mnemo(aspro, "NEW"), -1);
    loadtext("OLD 1 1 0 \n");
    resetstate();  // a new run that has not loaded yet knows no mnemonic
    EXPECT_EQ(get_mnemo(aspro, "OLD"), -1);
}

TEST_F(profile, file_name_case_does_not_matter) {
    writefile("inter.pro", "NOP 0 1 0 \n");
    load(aspro);
    EXPECT_EQ(profiletables(), "NOP 0 1 0");
}

// Sets PATH for one test and puts the old value back.
struct pathenv {
    explicit pathenv(const std::string &value) {
        const char *old = std::getenv("PATH");
        // An unset PATH and an empty one are different states, so the flag records which it was
        // and the destructor can unset the variable again. The value is copied because the pointer
        // from getenv may become invalid once setenv changes the environment.
        had = old != nullptr;
        if (had) keep = old;
        setenv("PATH", value.c_str(), 1);
    }
    ~pathenv() {
        if (had)
            setenv("PATH", keep.c_str(), 1);
        else
            unsetenv("PATH");
    }
    bool had;
    std::string keep;
};

TEST_F(profile, found_along_path) {
    mkdir("empty", 0777);
    mkdir("tools", 0777);
    writefile("tools/Inter.Pro", "LDI 12 3 2 \n");
    {
        // The search has to get past a directory that does not exist, one without a profile and an
        // empty element before it reaches tools, where the file name is matched without regard to
        // case.
        pathenv p(dir + "/nowhere:" + dir + "/empty::" + dir + "/tools");
        load(aspro);
        EXPECT_EQ(profiletables(), "LDI 12 3 2");
        writefile("INTER.PRO", "HERE 1 1 0 \n");  // the current directory comes first
        load(aspro);
        EXPECT_EQ(profiletables(), "HERE 1 1 0");
        // The file must go before the next block, since the current directory is searched ahead of
        // PATH and would hide the failure expected there.
        std::remove("INTER.PRO");
    }
    {
        pathenv p(dir + "/empty");
        load(aspro);
        EXPECT_EQ(aspro.nb_mnemo, -1);
    }
}

static const char example[] = "LDI 12 03 02 ; load a word\n"
                              "JR 30 83 02 ; relative jump\n"
                              "MOVB 21 03 05 ; two byte operands\n"
                              "HALT 00 01 00 ; no operand\n"
                              "BAD 40 04 02 ; count 3, one word\n"
                              "Z 41 00 00 \n"
                              "LD4 42 05 03 \n"
                              "LC 43 03 03 ; a long cut after two bytes\n"
                              "WC 44 02 02 ; a word cut after one byte\n"
                              "K4 45 0A 80 ; fourth kind word: the sign gives longs\n"
                              "K1 46 0A 40 ; fourth kind byte: nothing after it\n"
                              "SKIP 47 04 09 ; byte, word\n";

TEST_F(profile, pass1_sizes_from_the_count) {
    loadtext(example);
    // Pass 1 takes the size from the profile alone, not from the operands: the low four bits of
    // the count less one, plus one for the opcode. JR has count 83, so 82 leaves 2 and the size is
    // 3. Z has count 0, so -1 leaves 15 and the size is 16. A label is stepped over only when the
    // caller has noted it; without that, START: itself is taken for the operation word and nothing
    // matches.
    static const struct {
        const char *line;
        int label;  // offset of the operation word after a label, -1 when no label
        int ret, size;
    } cases[] = {
        {"  LDI 1234H\n",  -1, 1, 3 },
        {"HALT\n",         -1, 1, 1 },
        {"movb 1,2\n",     -1, 1, 3 },
        {"JR x\n",         -1, 1, 3 },
        {"BAD 5\n",        -1, 1, 4 },
        {"Z\n",            -1, 1, 16},
        {"K4 1\n",         -1, 1, 10},
        {"FOO 1\n",        -1, 0, 0 },
        {"\n",             -1, 0, 0 },
        {"LDI;c\n",        -1, 0, 0 },
        {"START: LDI 5\n", -1, 0, 0 },
        {"START: LDI 5\n", 7,  1, 3 },
        {"START: FOO\n",   7,  0, 0 },
        {"L:HALT\n",       2,  1, 1 },
    };
    for (auto &c : cases) {
        setline(c.line);
        as.gotlabel = int16_t(c.label >= 0);
        if (c.label >= 0) as.lp = as.line + c.label;
        as.pass = 1;
        as.loc = 0x100;
        // An impossible value that shows whether domach wrote iloc. On a match pass 1 moves it
        // along with loc; on a miss both must stay as they were.
        as.iloc = -7;
        EXPECT_EQ(domach(), c.ret) << c.line;
        EXPECT_EQ(as.loc, 0x100 + c.size) << c.line;
        EXPECT_EQ(as.iloc, c.ret ? 0x100 + c.size : -7) << c.line;
    }
}

TEST_F(profile, pass1_location_wraps) {
    loadtext(example);
    setline("LDI 1\n");
    as.pass = 1;
    as.loc = INT32_MAX;
    EXPECT_EQ(domach(), 1);
    // LDI takes three bytes: the first step goes from INT32_MAX to INT32_MIN, the other two reach
    // INT32_MIN + 2.
    EXPECT_EQ(as.loc, INT32_MIN + 2);
}

// Assembles line in pass 2 at address at; the bytes it emitted, in hexadecimal.
static std::string encode(const char *line, int32_t at, int label = -1) {
    setline(line);
    as.gotlabel = int16_t(label >= 0);
    if (label >= 0) as.lp = as.line + label;
    as.pass = 2;
    as.loc = at;
    // Cleared so that the error bits read after the call belong to this line alone.
    as.lerr = 0;
    if (!relopen("code.obj")) return "<no object file>";
    int ret = domach();
    // Closing comes before reading, so that the file is complete when its bytes are fetched.
    relclose();
    std::string bytes = readfile("code.obj"), s = ret ? "" : "<none>";
    for (unsigned char b : bytes) {
        char buf[4];
        std::snprintf(buf, sizeof buf, "%s%02X", s.empty() ? "" : " ", b);
        s += buf;
    }
    return s;
}

// The bytes, the error word and the operands' column of line in pass 2, its operation word
// found by domach (read) or noted first by the label scan, as the statement reader does.
static std::string encodeas(const char *line, bool read) {
    // Reset so that a column left by an earlier line cannot pass for the one found in this line.
    as.src.opcol = -1;
    if (read) {
        const std::string bytes = encode(line, 0x100);
        return bytes + " err " + std::to_string(as.lerr) + " col " + std::to_string(as.src.opcol);
    }
    setline(line);
    as.pass = 2;
    as.loc = 0x100;
    as.lerr = 0;
    if (!relopen("code.obj")) return "<no object file>";
    labelafter(getsym(as.line, 0));
    const int ret = domach();
    relclose();
    std::string s = ret ? "" : "<none>";
    for (unsigned char b : readfile("code.obj")) {
        char buf[4];
        std::snprintf(buf, sizeof buf, "%s%02X", s.empty() ? "" : " ", b);
        s += buf;
    }
    return s + " err " + std::to_string(as.lerr) + " col " + std::to_string(as.src.opcol);
}

// The field the label scan notes leads to the same operands as the operation word found
// afresh: behind blanks, a comma, a character that is no name's, a line end or none.
TEST_F(profile, noted_field_reads_the_same_operands) {
    loadtext(example);
    static const char *const lines[] = {
        "        LDI 1234H\n", "\tLDI\t\t1234H\n", " LDI ,1234H\n",  " ,LDI 1234H\n", "LDI 1234H\n",
        " ldi 1234H\n",        " LDI\x80 1234H\n", " LDI\r 1234H\n", " HALT\n",       " HALT",
        " LDI,1234H\n",        " MOVB 1,2\n",      "\vLDI 5\n",      " LDI \f 7\n",
    };
    for (const char *line : lines)
        EXPECT_EQ(encodeas(line, false), encodeas(line, true)) << '"' << line << '"';
}

// These go through the expression evaluator and the byte emitter.
TEST_F(profile, pass2_encodes_operands) {
    loadtext(example);
    // Operand kinds are taken two bits at a time from the low end: 1 is a byte, 2 a word, 3 a
    // long, low byte first, and 0 emits nothing. SKIP has 09, so a byte comes first and then a
    // word. The count caps the output, which cuts the long of LC after 78 56. A relative operand
    // is measured from the end of the instruction: JR 103H at 100H gives 103 - (100 + 3) = 0.
    // Values that do not fit are still emitted, cut to size, with ErrRange set.
    static const struct {
        const char *line;
        int32_t at;
        const char *bytes;
        bool range;
    } cases[] = {
        {"LDI 1234H\n",       0x100, "12 34 12",             false},
        {"LDI 65535\n",       0x100, "12 FF FF",             false},
        {"LDI 65536\n",       0x100, "12 00 00",             true },
        {"LDI -1\n",          0x100, "12 FF FF",             true },
        {"LDI\n",             0x100, "12 00 00",             false},
        {"LDI 5, 6\n",        0x100, "12 05 00",             false},
        {"LDI $\n",           0x200, "12 00 02",             false},
        {"ldi 7 ; comment\n", 0,     "12 07 00",             false},
        {"JR 103H\n",         0x100, "30 00 00",             false},
        {"JR 100H\n",         0x100, "30 FD FF",             false},
        {"JR $\n",            0x100, "30 FD FF",             false},
        {"JR -70000\n",       0,     "30 8D EE",             false},
        {"JR 20103H\n",       0x100, "30 00 00",             true },
        {"MOVB 1,2\n",        0,     "21 01 02",             false},
        {"MOVB 1,256\n",      0,     "21 01 00",             true },
        {"MOVB -1,255\n",     0,     "21 FF FF",             true },
        {"HALT 1,2,3\n",      0,     "00",                   false},
        {"BAD 5\n",           0,     "40 05 00",             false},
        {"LD4 12345678H\n",   0,     "42 78 56 34 12",       false},
        {"LD4 -2\n",          0,     "42 FE FF FF FF",       false},
        {"LC 12345678H\n",    0,     "43 78 56",             false},
        {"WC 1234H\n",        0,     "44 34",                false},
        {"K4 1,2,3,4,5\n",    0,     "45 04 00 05 00 00 00", false},
        {"K1 1,2,3,4,5\n",    0,     "46 04",                false},
        {"SKIP 300,7\n",      0,     "47 2C 07 00",          true },
        {"FOO 1\n",           0,     "<none>",               false},
    };
    for (auto &c : cases) {
        std::string got = encode(c.line, c.at);
        EXPECT_EQ(got, c.bytes) << c.line;
        EXPECT_EQ((as.lerr & ErrRange) != 0, c.range) << c.line;
        if (std::strcmp(c.bytes, "<none>") == 0) continue;
        // k bytes print as 3k - 1 characters, so adding one and dividing by three gives k back:
        // "12 34 12" has 8 characters, hence 3 bytes. Pass 2 advances by what it emitted, so BAD
        // moves on by 3 here but by 4 in pass 1.
        EXPECT_EQ(as.loc, c.at + int32_t((got.size() + 1) / 3)) << c.line;
        EXPECT_EQ(as.iloc, c.at) << c.line;  // "$" stays at the opcode
    }
}

TEST_F(profile, pass2_operation_word_after_label) {
    loadtext(example);
    EXPECT_EQ(encode("START: LDI 1234H\n", 0x100, 7), "12 34 12");
    EXPECT_EQ(encode("L:JR 103H\n", 0x100, 2), "30 00 00");
    EXPECT_EQ(encode("START: LDI 1\n", 0x100), "<none>");
}

// Indentations around eight spaces and their multiples, with tabs and a comma among the
// spaces, and up to the end of the line buffer: the operation word is found behind them all.
TEST_F(profile, operation_word_behind_indentation) {
    loadtext(example);
    static const char *const leads[] = {
        "",          " ",         "       ",      "        ",         "         ",
        "\t",        "   \t    ", "        \t",   "       \t       ", "                ",
        "        ,", " ,",        "\v       \f ",
    };
    for (const char *lead : leads) {
        const std::string line = std::string(lead) + "LDI 1234H\n";
        EXPECT_EQ(encode(line.c_str(), 0x100), "12 34 12") << '"' << lead << '"';
        // encode leaves the state in pass 2 with the location moved on, so the line and the state
        // are set up anew to check that pass 1 finds the same word.
        setline(line.c_str());
        as.gotlabel = 0;
        as.pass = 1;
        as.loc = 0;
        EXPECT_EQ(domach(), 1) << '"' << lead << '"';
        EXPECT_EQ(as.loc, 3) << '"' << lead << '"';
    }
    // 251 spaces and the word fill the buffer to its last byte; 255 spaces name nothing
    for (int n : {240, 247, 248, 249, 251}) {
        const std::string line = std::string(size_t(n), ' ') + "HALT";
        EXPECT_EQ(encode(line.c_str(), 0), "00") << n;
    }
    EXPECT_EQ(encode(std::string(255, ' ').c_str(), 0), "<none>");
}
