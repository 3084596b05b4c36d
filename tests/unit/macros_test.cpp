/*
 * Checks macro handling in five parts: argument capture, marker substitution, the table of stored
 * definitions, the buffer limit and the recognition of macro lines. The fixture starts its tests
 * in pass 1 with an empty buffer; define fills the table through newmac and putmac, and find
 * leaves as.mtptr at a stored body. From there putparm records a call's arguments, getmac fetches
 * body lines into as.line and replace substitutes in them. These steps share the global state as,
 * so a test must set the line, the name and the mode flags before calling the step that reads
 * them.
 */
#include "base/fatal.h"
#include "base/text.h"
#include "driver/driver.h"
#include "expr/expr.h"
#include "macros/macros.h"
#include "state/state.h"
#include "support.h"

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

using namespace kelm;

// A scratch run with a macro buffer of its own: room bytes before mtend, 256 behind it.
class Macros : public Scratch {
  protected:
    // The pass has to be 1 before a test defines a macro: in pass 2 newmac makes no entry, as
    // passtwomakesnoentry shows.
    void SetUp() override {
        Scratch::SetUp();
        as.pass = 1;
        makebuf(4096);
    }
    // Goes in the reverse order of SetUp, so the macro state is dropped while the scratch
    // surroundings still stand.
    void TearDown() override {
        resetstate();
        Scratch::TearDown();
    }
    // makebuf(40) gives 296 bytes with mtend at offset 40. A store may start at offset 40 and run
    // on into the 256 bytes behind it; one that would start at 41 ends the run. The limit tests
    // count on these numbers.
    static void makebuf(size_t room) {
        // the buffer held before is freed as the new one takes its place
        as.mtsize = room + 256;
        as.mtbuf = static_cast<char *>(std::calloc(as.mtsize, 1));
        as.mt = as.mtnext = as.mtbuf;
        as.mtend = as.mtbuf + room;
        // A null mtprev means that the table has no entry yet; walk tests it before it reads the
        // first link.
        as.mtprev = nullptr;
    }
    // What getsym leaves for a first-column name being defined.
    static void setname(const char *name) {
        // The cut at 32 characters leaves the terminator at index 32 at the latest. An empty name
        // leaves gotnam 0, which newmac answers with ErrSymbol.
        size_t n = 0;
        for (; name[n] && n < 32; n++)
            as.stsym[n] = (unsigned char)name[n];
        as.stsym[n] = 0;
        as.gotnam = n > 0;
        as.badsym = 0;
    }
    // Stores a whole definition as the pass loop would in pass 1: body lines, then ENDM.
    static char *define(const char *name, std::vector<const char *> body) {
        // Must be read before newmac moves mtnext on: it is the address of the new entry's link,
        // from which the tests count offsets to name and body.
        char *entry = as.mtnext;
        setname(name);
        as.defmode = 1;
        newmac();
        // The closing line is stored like a body line, so even a macro with an empty body holds
        // one line and an expansion finds its end inside its own entry.
        body.push_back(" ENDM\n");
        for (const char *text : body) {
            setline(text);
            putmac();
        }
        as.defmode = 0;
        return entry;
    }
    // 1 when the field text names a macro; mtptr is then its body.
    static int find(const char *field) {
        // setline also leaves as.lp at the start of the text, which is where mtfind looks for the
        // field.
        setline(field);
        return mtfind();
    }
    // The status of the Fatal that f ends with, -1 when it returns.
    template <class F> static int fatal(F f) {
        try {
            f();
        } catch (const Fatal &e) {
            // the message goes out as the run's frame shows it
            fatalshow(e);
            return e.status;
        }
        // No fatal status expected here is negative (a full buffer gives 7), so -1 stays free to
        // mean a normal return.
        return -1;
    }
};

// ---- argument capture

static const char *none = nullptr;

// Blanks before an argument are dropped and those behind it stay, so "a , b" gives "a " and "b".
// One comma straight after the name's blanks is taken as a separator: ",x" makes x the first
// argument, while ",,x" leaves the first one out. Quotes vanish, a doubled quote inside its own
// kind becomes one, and a quoted comma does not split. A semicolon ends the list even between
// quotes, so "'a;b',c" gives a alone.
TEST_F(Macros, putparm) {
    static const struct {
        const char *call;
        // A null entry is an argument not given and must stay a null pointer; '' is given but
        // empty and must point to an empty string.
        std::vector<const char *> args;
        // Ten arguments are the limit. A comma behind the tenth with no text after it is accepted,
        // but an eleventh text sets ErrParameter while the first ten stay. With ten commas before
        // x, one is the separator, nine skip arguments and x is the tenth; an eleventh comma
        // pushes x out.
        bool bad;
    } cases[] = {
        {"M a , b\n",                   {"a ", "b"},                                                 false},
        {"M ,x\n",                      {"x"},                                                       false},
        {"M ,,x\n",                     {none, "x"},                                                 false},
        {"M a,,c\n",                    {"a", none, "c"},                                            false},
        {"M 'a,b',c\n",                 {"a,b", "c"},                                                false},
        {"M 'it''s'\n",                 {"it's"},                                                    false},
        {"M \"say \"\"hi\"\"\",'\"'\n", {"say \"hi\"", "\""},                                        false},
        {"M 'a\"b',\"a'b\"\n",          {"a\"b", "a'b"},                                             false},
        {"M a'b,c'd\n",                 {"ab,cd"},                                                   false},
        {"M ''\n",                      {""},                                                        false},
        {"M a;b,c\n",                   {"a"},                                                       false},
        {"M 'a;b',c\n",                 {"a"},                                                       false},
        {"M 'abc\n",                    {"abc"},                                                     false},
        {"M  a b\t ,  c\n",             {"a b\t ", "c"},                                             false},
        {"M\t\tx\n",                    {"x"},                                                       false},
        {"M\n",                         {},                                                          false},
        {"M",                           {},                                                          false},
        {"M ;a,b\n",                    {},                                                          false},
        {"M 1,2,3,4,5,6,7,8,9,10\n",    {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10"},         false},
        {"M 1,2,3,4,5,6,7,8,9,10,\n",   {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10"},         false},
        {"M 1,2,3,4,5,6,7,8,9,10,11\n", {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10"},         true },
        {"M ,,,,,,,,,,x\n",             {none, none, none, none, none, none, none, none, none, "x"}, false},
        {"M ,,,,,,,,,,,x\n",            {},                                                          true },
    };
    for (auto &c : cases) {
        setline(c.call);
        as.lerr = 0;
        // Leftovers of an earlier call: putparm has to clear the ten label numbers and the ten
        // pointers, even those for which the call gives nothing.
        for (int k = 0; k < 10; k++)
            as.mlnbr[k] = 7, as.mpptr[k] = as.line;
        char *next = as.mtnext;
        putparm();
        // The argument texts go behind the table without moving mtnext, so the next call or
        // definition writes over them.
        EXPECT_EQ(as.mtnext, next) << c.call;
        EXPECT_EQ((as.lerr & ErrParameter) != 0, c.bad) << c.call;
        EXPECT_EQ(as.lerr & ~ErrParameter, 0) << c.call;
        for (int k = 0; k < 10; k++) {
            EXPECT_EQ(as.mlnbr[k], 0);
            const char *want = size_t(k) < c.args.size() ? c.args[k] : nullptr;
            if (!want) {
                EXPECT_EQ(as.mpptr[k], nullptr) << c.call << " argument " << k + 1;
                continue;
            }
            ASSERT_NE(as.mpptr[k], nullptr) << c.call << " argument " << k + 1;
            EXPECT_STREQ(as.mpptr[k], want) << c.call << " argument " << k + 1;
            EXPECT_GE(as.mpptr[k], as.mtnext);
        }
    }
}

TEST_F(Macros, putparmtextsfollowthetable) {
    define("M", {" DB 1\n"});
    char *next = as.mtnext;
    setline("LBL: M one,,three\n");
    // Offset 5 is the M behind "LBL: ", where as.lp stands once the label has been read.
    as.lp = as.line + 5;
    putparm();
    EXPECT_EQ(as.mtnext, next);
    EXPECT_EQ(as.mpptr[0], next);
    // The texts lie back to back, each with its terminator: "one" takes bytes 0 to 3, the skipped
    // second argument takes none, and "three" starts at byte 4.
    EXPECT_EQ(std::string(next, 10), std::string("one\0three\0", 10));
    EXPECT_EQ(as.mpptr[2], next + 4);
}

// ---- substitution

// Sets the arguments of a call: a null entry was not given.
static void setargs(std::vector<const char *> args) {
    // Static, because as.mpptr points into these strings after the function returns; they hold
    // until the next setargs. The vector gets its size before the first pointer is taken, so no
    // later growth moves the strings.
    static std::vector<std::string> keep;
    keep.assign(args.size(), "");
    for (int k = 0; k < 10; k++) {
        as.mpptr[k] = nullptr;
        if (size_t(k) < args.size() && args[k]) {
            keep[k] = args[k];
            as.mpptr[k] = &keep[k][0];
        }
    }
}

static std::string replaced(const std::string &text) {
    setline(text.c_str());
    replace();
    return as.line;
}

TEST_F(Macros, replacemarkers) {
    static const struct {
        const char *body, *want;
    } cases[] = {
        {" DB ?1,?2\n",            " DB a,b\n"            },
        {"?1?2?3?4?5?6?7?8?9?0\n", "abdefghij\n"          },
        {" DB ?3\n",               " DB \n"               },
        {"X?9Y\n",                 "XiY\n"                },
        {" DB '?1' ;?2 too\n",     " DB 'a' ;b too\n"     },
        {"?x\n",                   "?x\n"                 },
        {"??1\n",                  "??1\n"                },
        {"?@1\n",                  "?@1\n"                },
        {"?\n",                    "?\n"                  },
        {"?",                      "?"                    },
        {"@x\n",                   "@x\n"                 },
        {"@?1\n",                  "@a\n"                 },
        {"@@\n",                   "@@\n"                 },
        {"@",                      "@"                    },
        {"",                       ""                     },
        {"no markers at all\r\n",  "no markers at all\r\n"},
    };
    for (auto &c : cases) {
        // The third argument is not given, so ?3 leaves no text behind: the row of ten markers
        // gives nine letters, without the c.
        setargs({"a", "b", none, "d", "e", "f", "g", "h", "i", "j"});
        EXPECT_EQ(replaced(c.body), c.want) << c.body;
    }
    setargs({"a", "b", "c", "d", "e", "f", "g", "h", "i", "j"});
    EXPECT_EQ(replaced("?1?2?3?4?5?6?7?8?9?0\n"), "abcdefghij\n");
    // Inserted text is copied as it stands: its comma and its single quote get no new quoting.
    setargs({"with, comma", "it's"});
    EXPECT_EQ(replaced(" DB ?1 ?2\n"), " DB with, comma it's\n");
}

TEST_F(Macros, locallabels) {
    setargs({});
    for (int k = 0; k < 10; k++)
        as.mlnbr[k] = 0;
    // A label number is dealt out at the first use of its digit in a call and kept for the rest of
    // that call, so both @1 agree. On the next line @2 takes 2 while @1 is still 1.
    EXPECT_EQ(replaced("@1: JMP @1\n"), "@1: JMP @1\n");
    EXPECT_EQ(replaced(" JMP @2 ;@1\n"), " JMP @2 ;@1\n");
    EXPECT_EQ(as.mlnext, 2);
    // the next call numbers its labels anew, counting on through the pass
    setline("M\n");
    // putparm clears the digits' numbers but leaves mlnext at 2, so order of use decides: @2 gets
    // 3, @1 gets 4, @2 is 3 again and @0 gets 5.
    putparm();
    EXPECT_EQ(replaced("@2 @1 @2 @0\n"), "@3 @4 @3 @5\n");
    EXPECT_EQ(as.mlnext, 5);
    setline("M\n");
    putparm();
    as.mlnext = 9998;
    EXPECT_EQ(replaced("@1 @2 @3\n"), "@9999 @10000 @10001\n");
    setline("M\n");
    putparm();
    as.mlnext = 123455;
    EXPECT_EQ(replaced("@9\n"), "@123456\n");
    // mlnbr is indexed by the digit itself, so @9 is slot 9. The arguments are shifted by one: ?1
    // is mpptr[0] and ?0 is mpptr[9].
    EXPECT_EQ(as.mlnbr[9], 123456);
}

// 50,000 expansions of one label stay distinct, in full decimal.
TEST_F(Macros, manylocallabels) {
    setargs({});
    for (int n = 1; n <= 50000; n++) {
        // Each round needs its own putparm; without it @1 would keep the number of the first
        // round.
        setline("M\n");
        putparm();
        ASSERT_EQ(replaced("@1:\n"), "@" + std::to_string(n) + ":\n");
    }
}

TEST_F(Macros, replacecut) {
    // The expanded line holds 252 characters, its newline counted, and a cut line gets its newline
    // back behind them. So 251 X and a newline fit, while 252 X and a newline come out looking the
    // same but count as cut.
    const std::string x246(246, 'X'), x247(247, 'X'), x250(250, 'X'), x251(251, 'X');
    const std::string x252(252, 'X'), x255(255, 'X');
    // cut: the line was cut, which the macro warning tells
    const struct {
        std::string body, want;
        // The counter moves even when the label no longer fits: 252 X and then @1 lose the whole
        // label, yet mlnext becomes 1. Numbering therefore does not depend on where lines are cut.
        int32_t mlnext;
        int cut;
    } cases[] = {
        {x251 + "\n",                    x251 + "\n",                        0, 0},
        {x251 + "YZ\n",                  x251 + "Y\n",                       0, 1},
        {x250 + "?1\n",                  x250 + "ab\n",                      0, 1},
        {x250 + "?1TAIL\n",              x250 + "ab\n",                      0, 1},
        {x250 + "?1?1\n",                x250 + "ab\n",                      0, 1},
        {x246 + "@1\n",                  x246 + "@1\n",                      1, 0},
        {x247 + "@1\n",                  x247 + "@\n",                       1, 1},
        {x250 + "X@1\n",                 x251 + "@\n",                       1, 1},
        {x252 + "@1\n",                  x252 + "\n",                        1, 1},
        {x251 + "@1Z\n",                 x251 + "@\n",                       1, 1},
        {x252 + "\n",                    x252 + "\n",                        0, 1},
        {x255,                           x252 + "\n",                        0, 1},
        {"AB?1" + x246,                  "ABabcdef" + x246.substr(2) + "\n", 0, 1},
        {"AB?1" + x246.substr(3) + "\n", "ABabcdef" + x246.substr(3) + "\n", 0, 0},
    };
    for (auto &c : cases) {
        setargs({"abcdef"});
        // The digits' numbers and the counter both go back to zero, so a row that meets @1 deals
        // out number 1 whatever the rows before it did.
        for (int k = 0; k < 10; k++)
            as.mlnbr[k] = 0;
        as.mlnext = 0;
        // A one-digit label still asks for five places behind its @. After 246 X and the @, 247 +
        // 5 is 252 and it fits; after 247 X, 248 + 5 is 253, so the @ stays and the digit is
        // dropped.
        EXPECT_EQ(replaced(c.body), c.want) << c.body.size();
        EXPECT_EQ(as.mlnext, c.mlnext) << c.body.size();
        EXPECT_EQ(as.warn.bodycut, c.cut) << c.body.size();
    }
    // five digits ask for six columns
    setargs({});
    for (int k = 0; k < 10; k++)
        as.mlnbr[k] = 0;
    as.mlnext = 9999;
    // With 10000 as the next number, 245 X and the @ make 246, and 246 + 6 just reaches 252.
    EXPECT_EQ(replaced(std::string(245, 'X') + "@1\n"), std::string(245, 'X') + "@10000\n");
    // Frees the digit so that @1 takes a new number, now 10001; with one X more than before, 247 +
    // 6 is over the limit and the bare @ is left.
    as.mlnbr[1] = 0;
    EXPECT_EQ(replaced(x246 + "@1\n"), x246 + "@\n");
}

// The rule is i + need <= 252: 247 with 5 passes, 248 with 5 does not. A need of zero passes even
// at 252.
TEST(macros, cantake) {
    static const struct {
        int i, need, want;
    } cases[] = {
        {0,   252, 1},
        {1,   252, 0},
        {251, 1,   1},
        {252, 1,   0},
        {247, 5,   1},
        {248, 5,   0},
        {0,   0,   1},
        {252, 0,   1}
    };
    for (auto &c : cases)
        EXPECT_EQ(cantake(c.i, c.need), c.want) << c.i << " " << c.need;
}

// ---- the table

TEST_F(Macros, layout) {
    char *first = define("ADD2", {" DB ?1\n"});
    EXPECT_EQ(first, as.mt);
    // An entry is a four-byte link, the name with its terminator, then the lines, each with its
    // newline and terminator. Here that is 4 + 5 + 8 + 7 = 24 bytes, so the next entry starts at
    // offset 24.
    static const char one[] = "\0\0\0\0ADD2\0 DB ?1\n\0 ENDM\n\0";
    EXPECT_EQ(std::string(as.mt, sizeof one - 1), std::string(one, sizeof one - 1));
    EXPECT_EQ(as.mtnext, as.mt + sizeof one - 1);
    EXPECT_EQ(as.mtprev, as.mt);
    char *second = define("S", {});
    EXPECT_EQ(second - as.mt, int(sizeof one - 1));
    // Links are offsets from as.mt, not pointers, and are filled in when the next definition
    // arrives. Zero marks the last entry; it cannot be mistaken for a link because offset 0 is the
    // first entry.
    EXPECT_EQ(getint(as.mt), int32_t(sizeof one - 1));
    EXPECT_EQ(getint(second), 0);
    EXPECT_EQ(as.mtprev, second);
    EXPECT_EQ(std::string(second + 4, 9), std::string("S\0 ENDM\n\0", 9));
    char *third = define("T", {});
    EXPECT_EQ(getint(second), int32_t(third - as.mt));
    EXPECT_EQ(getint(as.mt), int32_t(second - as.mt));
    ASSERT_EQ(find("ADD2 x"), 1);
    // The body starts behind the link and the name: 4 + 5 for ADD2, and 4 + 2 for S below.
    EXPECT_EQ(as.mtptr, as.mt + 9);
    ASSERT_EQ(find("S"), 1);
    EXPECT_EQ(as.mtptr, second + 6);
}

TEST_F(Macros, getmac) {
    define("M", {"L1 DB 1\n", "", "\tDW ?1 ;x\n"});
    ASSERT_EQ(find("M"), 1);
    for (const char *want : {"L1 DB 1\n", "", "\tDW ?1 ;x\n", " ENDM\n"}) {
        // Fills the line with junk, so a copy that left out the terminator, above all that of the
        // empty line, would show.
        std::memset(as.line, 'Z', sizeof as.line);
        getmac();
        EXPECT_STREQ(as.line, want);
    }
    // Each getmac steps over one stored line and its terminator, so after the ENDM line as.mtptr
    // stands exactly at the end of the table.
    EXPECT_EQ(as.mtptr, as.mtnext);
}

TEST_F(Macros, lookup) {
    define("ADD2", {});
    // Letter case does not matter. The field ends at a blank, tab, semicolon, carriage return,
    // line feed, vertical tab or the end of the text. A comma, colon, quote or byte 0x80 counts as
    // part of the field, so "ADD2,1" is no call of ADD2.
    static const struct {
        const char *field;
        int want;
    } cases[] = {
        {"ADD2",       1},
        {"add2",       1},
        {"Add2 1,2\n", 1},
        {"ADD2\t1",    1},
        {"ADD2;x",     1},
        {"ADD2\n",     1},
        {"ADD2\r\n",   1},
        {"ADD2\v",     1},
        {"ADD2,1",     0},
        {"ADD2:",      0},
        {"ADD2X",      0},
        {"ADD",        0},
        {"ADD2'",      0},
        {"",           0},
        {";ADD2",      0},
        {"\nADD2",     0},
        {"XADD2",      0},
        {"ADD2\x80",   0},
        {"aDd2 ;c",    1},
        {"ADD22",      0},
    };
    for (auto &c : cases)
        EXPECT_EQ(find(c.field), c.want) << c.field;
}

TEST_F(Macros, firstdefinitionwins) {
    char *a = define("TWICE", {" DB 1\n"});
    // Case-sensitive symbols do not reach macro names: the later spellings are stored but every
    // lookup still finds the first body, at 4 + 6 bytes into its entry.
    as.casesens = 1;
    define("twice", {" DB 2\n"});
    define("Twice", {" DB 3\n"});
    for (const char *field : {"TWICE", "twice", "tWiCe x"}) {
        ASSERT_EQ(find(field), 1) << field;
        EXPECT_EQ(as.mtptr, a + 10) << field;
    }
}

TEST_F(Macros, longnamecut) {
    const char *full = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    define(full, {});
    EXPECT_EQ(std::string(as.mt + 4), std::string(full, 32));
    // The stored name has 32 characters but the field is not cut to match, so the full 36 and even
    // 33 characters miss; the first 32 match in either case.
    EXPECT_EQ(find(full), 0);
    EXPECT_EQ(find("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456"), 0);
    EXPECT_EQ(find("abcdefghijklmnopqrstuvwxyz012345 1"), 1);
}

// The index must answer as a walk of the chain with fldcmp would, for every field.
static int walk(const char *field, char **body) {
    // Handles the empty field and the empty table first, since with no entry there is no link to
    // follow.
    if (atend((unsigned char)*field) || !as.mtprev) return 0;
    for (char *e = as.mt;;) {
        if (fldcmp(field, e + 4) == 0) {
            *body = e + 4 + std::strlen(e + 4) + 1;
            // Stops at the first match in order of definition, which is what makes the first of
            // two equal names win.
            return 1;
        }
        int32_t link = getint(e);
        if (link == 0) return 0;
        e = as.mt + link;
    }
}

TEST_F(Macros, lookupasawalk) {
    // AB and ab are one name to the lookup, so the index has to give the body of the one defined
    // first, as the walk does.
    const char *names[] = {"A", "AB", "ab", "A.B", "$X", "_", "?Q", "@Z", "X9", "a1b2", "ZZ_ZZ"};
    as.casesens = 1;
    for (const char *n : names)
        define(n, {});
    std::vector<std::string> fields;
    const char *tails[] = {"", " ", "\t", ",", ":", ";", "\n", "x", "\x80", "\r"};
    for (const char *n : names)
        for (const char *t : tails) {
            fields.push_back(std::string(n) + t);
            std::string low = n;
            for (char &ch : low)
                ch = char(std::tolower((unsigned char)ch));
            // The tail decides whether the field ends before "rest": a blank gives a match, while
            // an empty tail gives "abrest", which has to miss.
            fields.push_back(low + t + "rest");
        }
    for (const char *f : {"B", "a.b", "A-B", "$x", "", " A", ",A", "AA", "a b"})
        fields.push_back(f);
    for (auto &f : fields) {
        char *body = nullptr;
        int want = walk(f.c_str(), &body);
        // Cleared so that a pointer left by the field before cannot pass for this one's result.
        as.mtptr = nullptr;
        ASSERT_EQ(find(f.c_str()), want) << f;
        if (want) {
            EXPECT_EQ(as.mtptr, body) << f;
        }
    }
}

TEST_F(Macros, resetforgets) {
    define("GONE", {});
    ASSERT_EQ(find("GONE"), 1);
    resetstate();
    as.pass = 1;
    // resetstate drops the buffer along with the index, so a new one is needed before the next
    // definition; the name must then miss although it was found a moment ago.
    makebuf(4096);
    EXPECT_EQ(find("GONE"), 0);
    define("GONE", {" DB 5\n"});
    ASSERT_EQ(find("GONE"), 1);
    EXPECT_EQ(as.mtptr, as.mt + 9);
}

TEST_F(Macros, rejecteddefinition) {
    // Either a missing name or a bad one is enough for newmac to refuse; the table must not move
    // in the three cases.
    static const struct {
        int16_t gotnam, badsym;
    } cases[] = {
        {0, 0},
        {1, 1},
        {0, 1}
    };
    for (auto &c : cases) {
        char *next = as.mtnext;
        setline("BAD# MACRO\n");
        setname("BAD#");
        as.gotnam = c.gotnam;
        as.badsym = c.badsym;
        as.lerr = 0;
        newmac();
        EXPECT_EQ(as.lerr, ErrSymbol);
        // The body of a refused macro still arrives line by line. putmac has to swallow it, or its
        // lines would land in the table without an entry to own them.
        for (const char *text : {" DB 1\n", " ENDM\n"}) {
            setline(text);
            putmac();
        }
        EXPECT_EQ(as.mtnext, next);
        EXPECT_EQ(as.mtprev, nullptr);
        EXPECT_EQ(find("BAD#"), 0);
    }
    // the next good definition is stored again
    define("GOOD", {" DB 1\n"});
    EXPECT_EQ(find("GOOD"), 1);
    EXPECT_EQ(as.mtptr, as.mt + 9);
}

TEST_F(Macros, passtwomakesnoentry) {
    define("ONE", {});
    char *next = as.mtnext;
    // Pass 2 reads the same definitions again. The entries of pass 1 must stay callable, and a
    // second copy of each would only fill the buffer.
    as.pass = 2;
    setname("TWO");
    as.lerr = 0;
    newmac();
    EXPECT_EQ(as.mtnext, next);
    EXPECT_EQ(as.lerr, 0);
    EXPECT_EQ(find("TWO"), 0);
    EXPECT_EQ(find("ONE"), 1);
    setname("");
    // The name is still checked in pass 2, so a definition without one is reported there as well.
    newmac();
    EXPECT_EQ(as.lerr, ErrSymbol);
}

TEST_F(Macros, macop) {
    define("FOO", {});
    // ENDM is seen in each mode tried. MACRO counts while a definition is being stored, but not
    // during an expansion. A call is recognised only when both modes are off. A comma does not end
    // the field, so "ENDM," is no ENDM.
    static const struct {
        const char *field;
        int16_t defmode, expmode;
        MacOp want;
    } cases[] = {
        {"ENDM\n",    0, 0, MacOp::Endm },
        {"endm ;x",   1, 0, MacOp::Endm },
        {"Endm",      0, 1, MacOp::Endm },
        {"ENDM,",     0, 0, MacOp::None },
        {"ENDMX",     0, 0, MacOp::None },
        {"MACRO\n",   0, 0, MacOp::Macro},
        {"macro x,y", 1, 0, MacOp::Macro},
        {"MACRO",     0, 1, MacOp::None },
        {"MACRO",     1, 1, MacOp::None },
        {"FOO 1,2\n", 0, 0, MacOp::Call },
        {"foo",       0, 0, MacOp::Call },
        {"FOO",       1, 0, MacOp::None },
        {"FOO",       0, 1, MacOp::None },
        {"FOO,1",     0, 0, MacOp::None },
        {"FOOD",      0, 0, MacOp::None },
        {"NOP",       0, 0, MacOp::None },
        {"",          0, 0, MacOp::None },
        {";FOO",      0, 0, MacOp::None },
    };
    for (auto &c : cases) {
        setline(c.field);
        as.defmode = c.defmode;
        as.expmode = c.expmode;
        EXPECT_EQ(int(macop()), int(c.want)) << c.field << " " << c.defmode << c.expmode;
        EXPECT_EQ(int(fieldop()), int(c.want)) << c.field << " " << c.defmode << c.expmode;
    }
}

// The pass loop's inline answer agrees with macop whatever the field's first character.
TEST_F(Macros, fieldopfirst) {
    define("FOO", {});
    define("_X", {});
    // Starts at 1 because a zero byte would make the field empty. The four rests complete FOO,
    // ENDM, MACRO and _X for the fitting first character, so both hits and misses are compared.
    for (int c = 1; c < 256; c++)
        for (const char *rest : {"OO", "NDM", "ACRO", "X"}) {
            std::string field = char(c) + std::string(rest);
            setline(field.c_str());
            EXPECT_EQ(int(fieldop()), int(macop())) << c << rest;
        }
}

// A name defined as ENDM or MACRO is never called: the keywords are tested first.
TEST_F(Macros, keywordnames) {
    define("ENDM", {});
    define("MACRO", {});
    setline("ENDM");
    EXPECT_EQ(macop(), MacOp::Endm);
    setline("MACRO");
    EXPECT_EQ(macop(), MacOp::Macro);
}

// ---- the buffer's limit

// Runs f with stdlst on a file; the status it ends with and what it wrote.
template <class F> static std::pair<int, std::string> capture(F f) {
    FILE *out = std::tmpfile();
    as.stdlst = out;
    int status = -1;
    try {
        f();
    } catch (const Fatal &e) {
        // the message goes out as the run's frame shows it
        fatalshow(e);
        status = e.status;
    }
    // The text has to leave the stream's buffer before the rewind and the reading back. as.stdlst
    // goes back to stdout further down, since the file it named is closed.
    std::fflush(out);
    std::rewind(out);
    std::string text;
    for (int ch; (ch = std::fgetc(out)) != EOF;)
        text += char(ch);
    std::fclose(out);
    as.stdlst = stdout;
    return {status, text};
}

TEST_F(Macros, macover) {
    makebuf(40);
    // The check is on where a store starts: mtend itself is still allowed, one byte further ends
    // the run with status 7.
    EXPECT_EQ(fatal([] { macover(as.mtend); }), -1);
    EXPECT_EQ(fatal([] { macover(as.mt); }), -1);
    auto r = capture([] { macover(as.mtend + 1); });
    EXPECT_EQ(r.first, 7);
    EXPECT_EQ(r.second, "! Macro Buffer Full");
}

TEST_F(Macros, bufferfull) {
    makebuf(40);
    setname("M");
    newmac();
    // Four bytes of link and two of name. Each 20-character line then takes 21 bytes, so the
    // stores start at 6 and 27 and end at 48. That is past mtend at 40, and the next store is
    // refused.
    EXPECT_EQ(as.mtnext, as.mt + 6);
    const std::string text(20, 'L');
    setline(text.c_str());
    putmac();  // starts at 6
    putmac();  // starts at 27
    EXPECT_EQ(as.mtnext, as.mt + 48);
    auto r = capture([] { putmac(); });
    EXPECT_EQ(r.first, 7);
    EXPECT_EQ(r.second, "! Macro Buffer Full");
    // newmac makes the same check as putmac, so a new definition is refused at this point too.
    EXPECT_EQ(capture([] { newmac(); }).first, 7);
    // a call with no argument writes nothing, so it still goes
    setline("M\n");
    EXPECT_EQ(capture([] { putparm(); }).first, -1);
    setline("M x\n");
    EXPECT_EQ(capture([] { putparm(); }).first, 7);
}

TEST_F(Macros, entryatlimit) {
    makebuf(40);
    as.mtnext = as.mtend;
    setname("ABCDEFGHIJKLMNOPQRSTUVWXYZ012345");
    EXPECT_EQ(fatal([] { newmac(); }), -1);
    // The largest entry head: 4 bytes of link, 32 of name and a terminator, all of it behind
    // mtend.
    EXPECT_EQ(as.mtnext, as.mtend + 37);
    as.mtnext = as.mtend;
    setline(std::string(255, 'L').c_str());
    EXPECT_EQ(fatal([] { putmac(); }), -1);
    // The longest line, 255 characters and a terminator, uses the 256 bytes behind mtend to the
    // last one. This is why makebuf adds that many.
    EXPECT_EQ(as.mtnext, as.mtbuf + as.mtsize);
}

// Arguments start at or before mtend and stay inside the buffer, however long.
TEST_F(Macros, argumentsatlimit) {
    makebuf(40);
    as.mtnext = as.mtend;
    // A call line full to 255 characters leaves 253 for the argument; with its terminator it takes
    // 254 of the 256 bytes behind mtend.
    std::string call = "M " + std::string(253, 'A');
    setline(call.c_str());
    EXPECT_EQ(fatal([] { putparm(); }), -1);
    EXPECT_EQ(std::strlen(as.mpptr[0]), 253u);
    // putparm does not move mtnext, so the three calls start from the same place. Eight A and a
    // terminator put B at mtend - 1, nine put it at mtend, and ten would put it one past, which is
    // fatal.
    as.mtnext = as.mtend - 10;
    call = "M " + std::string(8, 'A') + ",B";
    setline(call.c_str());
    EXPECT_EQ(fatal([] { putparm(); }), -1);
    EXPECT_EQ(as.mpptr[1], as.mtend - 1);
    call = "M " + std::string(9, 'A') + ",B";
    setline(call.c_str());
    EXPECT_EQ(fatal([] { putparm(); }), -1);
    EXPECT_EQ(as.mpptr[1], as.mtend);
    call = "M " + std::string(10, 'A') + ",B";
    setline(call.c_str());
    EXPECT_EQ(fatal([] { putparm(); }), 7);
}

// ---- recognition as the pass loop makes it

// The macro code of a line: the field behind a first-column name, then the first field.
static MacOp recognise(std::string text) {
    setline(text.c_str());
    as.lp = getsym(as.line, 0);
    MacOp op = fieldop();
    // The field behind the name is tried first, so "FOO BAR" calls BAR with FOO as its label. The
    // first field gets its turn only when that gives nothing and the line has a first-column name.
    if (op == MacOp::None && as.gotnam) {
        as.lp = skip(1, as.line);
        op = fieldop();
    }
    return op;
}

TEST_F(Macros, recognition) {
    char *foo = define("FOO", {" DB 1\n"});
    char *bar = define("BAR", {" DB 2\n"});
    static const struct {
        const char *text;
        MacOp want;
        // The address of foo or bar, for the rows that are calls. Their bodies lie 8 bytes into
        // the entry, 4 for the link and 4 for the name.
        char *const *body;
    } cases[] = {
        {"NEW MACRO\n",  MacOp::Macro, nullptr},
        {" NEW MACRO\n", MacOp::None,  nullptr},
        {"FOO 1,2\n",    MacOp::Call,  &foo   },
        {" FOO 1,2\n",   MacOp::Call,  &foo   },
        {"foo\n",        MacOp::Call,  &foo   },
        {"L: FOO 1\n",   MacOp::Call,  &foo   },
        {" L: FOO 1\n",  MacOp::None,  nullptr},
        {"X FOO\n",      MacOp::Call,  &foo   },
        {"FOO,1\n",      MacOp::None,  nullptr},
        {"BAR FOO\n",    MacOp::Call,  &foo   },
        {"FOO BAR\n",    MacOp::Call,  &bar   },
        {"LBL ENDM\n",   MacOp::Endm,  nullptr},
        {"ENDM X\n",     MacOp::Endm,  nullptr},
        {" ENDM\n",      MacOp::Endm,  nullptr},
        {"ENDM MACRO\n", MacOp::Macro, nullptr},
        {"FOO: BAR\n",   MacOp::Call,  &bar   },
        {"FOO;BAR\n",    MacOp::Call,  &foo   },
        {"1FOO\n",       MacOp::None,  nullptr},
    };
    for (auto &c : cases) {
        as.mtptr = nullptr;
        EXPECT_EQ(int(recognise(c.text)), int(c.want)) << c.text;
        if (c.body) {
            EXPECT_EQ(as.mtptr, *c.body + 8) << c.text;
        }
    }
}

// Whatever a body holds, its expansion ends by its own ENDM line and reads nothing after it.
TEST_F(Macros, expansionstaysinitsentry) {
    // Bodies that contain definitions, keywords used as labels, calls of another macro and a call
    // of FOO itself: lines that would open a definition or nest a call if the expansion mode did
    // not hold them off.
    const std::vector<std::vector<const char *>> bodies = {
        {           },
        {  "INNER MACRO\n",   " DB 1\n"},
        { "ENDM MACRO\n",   " DB 1\n"},
        { " MACRO\n", "X MACRO\n"},
        { "FOO 1\n",    " BAR\n"},
    };
    for (auto &body : bodies) {
        resetstate();
        as.pass = 1;
        makebuf(4096);
        define("BAR", {});
        define("FOO", body);
        define("AFTER", {" DB 9\n"});
        ASSERT_EQ(recognise("FOO 1\n"), MacOp::Call);
        // Set by hand in place of the pass loop; it is what keeps fieldop from answering Macro or
        // Call for the body lines.
        as.expmode = 1;
        putparm();
        int lines = 0;
        while (as.expmode) {
            // AFTER was made last: its entry is where FOO's lines end
            ASSERT_LT(as.mtptr, as.mtprev) << lines;
            getmac();
            lines++;
            MacOp op = recognise(as.line);
            EXPECT_NE(op, MacOp::Macro) << as.line;
            EXPECT_NE(op, MacOp::Call) << as.line;
            if (op == MacOp::Endm)
                as.expmode = 0;
            else
                replace();
        }
        // At most, not exactly: "ENDM MACRO" in an expansion is recognised as ENDM by its first
        // field, so that body ends before its stored last line.
        EXPECT_LE(lines, int(body.size()) + 1);
        EXPECT_EQ(as.defmode, 0);
    }
}
