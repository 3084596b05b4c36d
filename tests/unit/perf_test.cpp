// The fast paths against the plain algorithms they replace: the line reader, the symbol
// index, the progress line's numbers and the listing line held back until it is whole.
#include "base/text.h"
#include "driver/driver.h"
#include "listing/listing.h"
#include "platform/platform.h"
#include "state/state.h"
#include "support.h"
#include "symbols/symbols.h"

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

using namespace kelm;

class perf : public Scratch {};

// The pieces of a DOS text stream read one character at a time, each with its length.
static std::vector<std::string> slowpieces(const std::string &path, int n) {
    std::vector<std::string> out;
    FILE *f = std::fopen(path.c_str(), "rb");
    for (;;) {
        std::string piece;
        while (int(piece.size()) < n - 1) {
            int c = std::getc(f);
            if (c == EOF) break;
            if (c == '\r') {
                int d = std::getc(f);
                if (d == '\n')
                    c = '\n';
                else if (d != EOF)
                    std::ungetc(d, f);
            }
            piece += char(c);
            if (c == '\n') break;
        }
        if (piece.empty()) break;
        out.push_back(piece);
    }
    std::fclose(f);
    return out;
}

TEST_F(perf, textgets_pieces_as_read_by_the_character) {
    static const std::string texts[] = {
        "ab\r\ncd\r\n",
        "abc\r\r\ndef\r",
        "\r\n\r\n\n\r\r",
        std::string("a\0b\r\nc\0\0d", 10),
        std::string("\0\0\0\r\n\0", 6),
        "0123456789abcdef\r\n0123456789abcdef",
        "x\ry\rz\r\n",
        "no line end at all",
    };
    for (const auto &t : texts) {
        writefile("t", t);
        for (int n = 2; n <= 12; n++) {
            std::vector<std::string> want = slowpieces("t", n);
            FILE *f = std::fopen("t", "rb");
            char buf[16];
            for (const auto &w : want) {
                ASSERT_NE(textgets(buf, n, f), nullptr) << n;
                EXPECT_EQ(std::string(buf, w.size()), w) << n;
                EXPECT_EQ(buf[w.size()], 0) << n;
            }
            EXPECT_EQ(textgets(buf, n, f), nullptr) << n;
            std::fclose(f);
            // the same pieces with their lengths, NUL bytes counted
            f = std::fopen("t", "rb");
            for (const auto &w : want) {
                ASSERT_EQ(textpiece(buf, n, f), int(w.size())) << n;
                EXPECT_EQ(std::string(buf, w.size()), w) << n;
            }
            EXPECT_EQ(textpiece(buf, n, f), -1) << n;
            std::fclose(f);
        }
    }
}

// Puts name into stsym without folding its case.
static void setname(const std::string &name) {
    size_t i = 0;
    for (; i < name.size() && i < 32; i++)
        as.stsym[i] = (unsigned char)name[i];
    as.stsym[i] = 0;
}

// The first record of the file image whose name equals name, by a scan from the start as
// the symbol file's lookup is defined; -1 when none.
static long scan(const std::string &img, const std::string &name, bool casesens) {
    for (size_t at = 0; at + 39 <= img.size(); at += 39) {
        std::string rn(img.c_str() + at, strnlen(img.c_str() + at, 33));
        if (rn.size() == 33 || rn.size() != name.size()) continue;
        bool same = true;
        for (size_t i = 0; i < name.size() && same; i++) {
            char a = rn[i], b = name[i];
            if (!casesens) {
                if (a >= 'a' && a <= 'z') a = char(a - 32);
                if (b >= 'a' && b <= 'z') b = char(b - 32);
            }
            same = a == b;
        }
        if (same) return long(at);
    }
    return -1;
}

// A few thousand definitions and lookups, names that differ only in case among them, past
// several growths of the index: every lookup finds what the scan finds.
TEST_F(perf, symbol_index_finds_what_a_scan_finds) {
    for (int cs = 0; cs <= 1; cs++) {
        resetstate();
        as.stdlst = stdout;
        std::remove("kelmsym.sym");
        as.casesens = int16_t(cs);
        std::mt19937 rnd(7 + cs);
        std::vector<std::string> names;
        for (int i = 0; i < 3000; i++) {
            std::string n = "n" + std::to_string(rnd() % 2500);
            if (rnd() % 3 == 0) n[0] = 'N';
            if (rnd() % 50 == 0) n = std::string(32, char('a' + rnd() % 3));
            setname(n);
            if (!stfind()) addsym();
            as.lbl_value = uint32_t(i);
            as.lbl_flag = SymEqu;
            stupdate();
            names.push_back(n);
        }
        stsync();
        std::string img = readfile("kelmsym.sym");
        for (size_t i = 0; i < names.size(); i += 7) {
            long want = scan(img, names[i], cs != 0);
            setname(names[i]);
            ASSERT_EQ(stfind(), 1) << names[i];
            EXPECT_EQ(long(as.lbl_offset), want) << names[i] << " casesens " << cs;
        }
        setname("absent");
        EXPECT_EQ(stfind(), 0);
        stclose();
    }
}

// The names whose slots are fetched ahead of a line are the names its statement looks up:
// its label and (in pass 2) its operands' names, whatever the case, cut as the index cuts
// them; not its operation, nor the letters of a number, a string, a comment or a lone "$".
TEST(perfahead, names_fetched_ahead_are_the_ones_looked_up) {
    const std::string long33(33, 'q');
    const struct {
        std::string line;
        std::vector<std::string> names;
    } cases[] = {
        {"L1:  LDI K5*4+L7\n",                 {"L1", "K5", "L7"}    },
        {"        JR $+((L10-l20)&0FFFH)\n",   {"L10", "L20"}        },
        {"\tMOVB\t12,Kx&7FH ; L9 K9\n",        {"KX"}                },
        {"        DB 'text K1',0,\"K2\",k3\n", {"K3"}                },
        {"K0 EQU 0FFH+12H\n",                  {"K0"}                },
        {"        COPY K3,1,2\n",              {"K3"}                },
        {"        LDI " + long33 + "\n",       {long33.substr(0, 32)}},
        {"; L1 L2\n",                          {}                    },
        {"lab\n",                              {"LAB"}               },
    };
    for (const auto &c : cases) {
        uint32_t got[16];
        const size_t n = aheadnames(c.line.data(), c.line.size(), 2, got, 16);
        std::vector<uint32_t> want;
        for (const auto &name : c.names)
            want.push_back(foldhash(name.data(), name.size()));
        EXPECT_EQ(std::vector<uint32_t>(got, got + n), want) << c.line;
    }
    // no more than the room given, and nothing past the bytes given
    uint32_t one[1];
    EXPECT_EQ(aheadnames("X: LDI A+B+C\n", 14, 2, one, 1), 1u);
    EXPECT_EQ(one[0], foldhash("X", 1));
    uint32_t cut[4];
    ASSERT_EQ(aheadnames("  LDI ABCD", 8, 2, cut, 4), 1u);
    EXPECT_EQ(cut[0], foldhash("AB", 2));
    // pass 1 looks up a line's label and hardly ever an operand
    uint32_t first[4];
    ASSERT_EQ(aheadnames("L1:  LDI K5*4+L7\n", 17, 1, first, 4), 1u);
    EXPECT_EQ(first[0], foldhash("L1", 2));
    EXPECT_EQ(aheadnames("        JR L10\n", 15, 1, first, 4), 0u);
}

// The numbers of the progress lines of a run, in order, read back from its console output.
static std::vector<long> progresslines(const std::string &out) {
    std::vector<long> nums;
    for (size_t at = out.find(" line:"); at != std::string::npos; at = out.find(" line:", at)) {
        at += 6;
        nums.push_back(std::stol(out.substr(at, out.find_first_not_of(" 0123456789", at) - at)));
    }
    return nums;
}

// Line numbers counted up from one line to the next, across a change of digits, and set
// anew where an include file starts at 1 and where the including file goes on.
TEST_F(perf, progress_numbers_count_and_restart) {
    writefile("INTER.PRO", "NOP 00 01 00 ; no operand\n");
    std::string inc, prog;
    for (int i = 0; i < 12; i++)
        inc += " NOP\n";
    inc += " END\n";
    for (int i = 0; i < 8; i++)
        prog += " NOP\n";
    prog += " INCLUDE PART.INC\n";
    for (int i = 0; i < 95; i++)
        prog += " NOP\n";
    prog += " END\n";
    writefile("PART.INC", inc);
    writefile("PROG.ASM", prog);
    std::vector<long> want;
    for (int pass = 1; pass <= 2; pass++) {
        for (long n = 1; n <= 9; n++)
            want.push_back(n);
        for (long n = 1; n <= 13; n++)
            want.push_back(n);
        for (long n = 10; n <= 105; n++)
            want.push_back(n);
    }
    FILE *keep = stdout;
    FILE *out = std::freopen("console", "w", stdout);
    ASSERT_NE(out, nullptr);
    char arg0[] = "kelm", arg1[] = "prog";
    char *argv[] = {arg0, arg1, nullptr};
    int status = run(2, argv);
    std::fflush(stdout);
    (void)keep;
    EXPECT_EQ(status, 0);
    EXPECT_EQ(progresslines(readfile("console")), want);
}

// A number that outgrows the five columns is written anew one column wider, and the line
// around it is as before: the head, the number, the blanks and the CR.
TEST_F(perf, progress_number_outgrows_its_columns) {
    writefile("INTER.PRO", "NOP 00 01 00 ; no operand\n");
    std::string prog;
    for (int i = 0; i < 100001; i++)
        prog += " NOP\n";
    prog += " END\n";
    writefile("PROG.ASM", prog);
    FILE *out = std::freopen("console", "w", stdout);
    ASSERT_NE(out, nullptr);
    char arg0[] = "kelm", arg1[] = "prog";
    char *argv[] = {arg0, arg1, nullptr};
    EXPECT_EQ(run(2, argv), 0);
    std::fflush(stdout);
    const std::string got = readfile("console"), blanks(30, ' ');
    std::vector<long> want;
    for (int pass = 1; pass <= 2; pass++)
        for (long n = 1; n <= 100002; n++)
            want.push_back(n);
    EXPECT_EQ(progresslines(got), want);
    for (const char *pass : {"1", "2"})
        for (const char *n : {"99999", "100000", "100002"}) {
            const std::string line =
                std::string("compiling     PROG.ASM, Pass:") + pass + " line:" + n + blanks + "\r";
            EXPECT_NE(got.find(line), std::string::npos) << line;
        }
}

// The first columns of listed lines, whose line numbers are kept and counted up from one
// line to the next: as itou and itox write them for every line, across a change of digits,
// the wrap of 16 bits, a number repeated and numbers that jump.
TEST_F(perf, listing_columns_as_converted_anew) {
    as.stdlst = stdout;
    as.pass = 2;
    as.list = 1;
    const int32_t lins[] = {1,      2,      9,     10,    11,    99,    100,   9999, 10000,
                            10000,  10001,  65534, 65535, 65536, 65537, 65545, 7,    8,
                            -1,     0,      1,     19,    20,    99999, 65535, 0,    131071,
                            131072, 131073, 42,    41,    43,    59999, 60000, 60001};
    int32_t loc = 0;
    for (int32_t lin : lins) {
        as.lline = 10;
        as.lst.nheld = 0;
        as.lin = lin;
        as.loc = loc;
        begline();
        char want[12];
        itou(lin, want, 6);
        itox(loc, want + 5, 6);
        want[10] = ' ';
        ASSERT_EQ(as.lst.nheld, 11u) << lin;
        EXPECT_EQ(std::string(as.lst.held, 11), std::string(want, 11)) << lin << " " << loc;
        loc = int32_t(uint32_t(loc) * 7u + 0x3FFFu);
    }
    as.lst.nheld = 0;
}

// A fatal end inside a listed line leaves the line as far as it was made before the message,
// as it would be had every piece been written at once.
TEST_F(perf, listing_line_held_back_comes_before_a_message) {
    FILE *f = std::tmpfile();
    as.stdlst = f;
    as.pass = 2;
    as.list = 1;
    as.lline = 100;
    as.lin = 7;
    as.loc = 0x1F;
    std::strcpy(as.line, " DB 1\n");
    begline();
    listcode(0xAB, 1, " ");
    try {
        error("! Macro Buffer Full");
        ADD_FAILURE() << "error returned";
    } catch (const Fatal &e) {
        fatalshow(e);
    }
    std::rewind(f);
    std::string s;
    for (int c; (c = std::fgetc(f)) != EOF;)
        s += char(c);
    std::fclose(f);
    as.stdlst = stdout;
    const std::string tail = "    7   1F AB ! Macro Buffer Full";
    ASSERT_GE(s.size(), tail.size());
    EXPECT_EQ(s.substr(s.size() - tail.size()), tail);
}
