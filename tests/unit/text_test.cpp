/*
 * Pins down the text helpers at their edges: where a field ends, which characters fold, and how
 * numbers fit a fixed width. Most tests run a table of cases through one helper and print the
 * failing input. They use plain TEST rather than the Scratch fixture, so they rely on no scratch
 * directory or reset state.
 */
#include "base/text.h"
#include "state/state.h"
#include "support.h"

#include <cstring>
#include <string>

using namespace kelm;

// A terminator, a newline or a semicolon ends the statement; blanks and commas only separate
// fields.
TEST(text, atend) {
    static const struct {
        int ch, want;
    } cases[] = {
        {0,    1},
        {'\n', 1},
        {';',  1},
        {',',  0},
        {' ',  0},
        {'\t', 0},
        {'A',  0},
        {0xFF, 0}
    };
    for (auto &c : cases)
        EXPECT_EQ(atend(c.ch), c.want) << c.ch;
}

TEST(text, skip) {
    // Fields count from 1 and at is the index reached. Blanks and then one comma are passed, but
    // nothing after that comma: "NAME , X" gives 6, the blank behind the comma, and "A,,B" gives
    // 2, the second comma. A field that does not exist gives the end of the string, as 6 for
    // "SINGLE".
    static const struct {
        const char *text;
        int n, at;
    } cases[] = {
        {"  MOV A,B", 2, 6},
        {"NAME,X",    2, 5},
        {"NAME , X",  2, 6},
        {"SINGLE",    2, 6},
        {"   X",      1, 3},
        {",X",        1, 1},
        {"A\tB",      2, 2},
        {"A,,B",      2, 2},
        {"A B C",     3, 4},
        {"",          2, 0},
        {"A\x80 B",   2, 1},
        {"  ",        1, 2},
    };
    for (auto &c : cases) {
        std::string s = c.text;
        EXPECT_EQ(skip(c.n, s.data()) - s.data(), c.at) << c.text << " field " << c.n;
    }
}

TEST(text, fldcmp) {
    // The field in s ends at a blank, a tab, a semicolon, a newline or the terminator, but not at
    // a comma, so "DB,1" differs from "DB". Only equality is checked, not the sign of the result.
    static const struct {
        const char *s, *t;
        bool equal;
    } cases[] = {
        {"Macro  x",     "MACRO", true },
        {"MACROS",       "MACRO", false},
        {"ENDM;comment", "ENDM",  true },
        {"endm\n",       "ENDM",  true },
        {"ENDMX",        "ENDM",  false},
        {"END",          "ENDM",  false},
        {"ENDM",         "END",   false},
        {"db\t1",        "DB",    true },
        {"DB,1",         "DB",    false},
        {"",             "",      true },
        {"A",            "",      false},
        {"a",            "A",     true },
        {"[",            "{",     false},
        {"x\x80",        "X\x80", true },
        {"x\x80",        "X\x81", false},
    };
    for (auto &c : cases)
        EXPECT_EQ(fldcmp(c.s, c.t) == 0, c.equal) << c.s << " / " << c.t;
}

TEST(text, lexorder) {
    EXPECT_EQ(lexorder('a', 'A'), 0);
    EXPECT_EQ(lexorder('z', 'Z'), 0);
    EXPECT_LT(lexorder('0', 'A'), 0);
    // Punctuation ranks before digits and digits before letters, so '~' comes first here although
    // its ASCII code, 126, is higher than that of '0'.
    EXPECT_LT(lexorder('~', '0'), 0);
    EXPECT_LT(lexorder('/', ':'), 0);
    EXPECT_LT(lexorder('@', '['), 0);
    EXPECT_LT(lexorder('`', '{'), 0);
    EXPECT_LT(lexorder('9', 'a'), 0);
    // Code 127 ranks behind the letters, and the bytes from 0x80 follow it.
    EXPECT_LT(lexorder('Z', 127), 0);
    EXPECT_LT(lexorder(127, 0x80), 0);
    EXPECT_NE(lexorder(0x80, 0x81), 0);
    // every character but a letter's other case ranks on its own
    for (int a = 0; a < 256; a++)
        for (int b = a + 1; b < 256; b++) {
            // The inner loop starts above a, so the capital is always the smaller code; 'A' is 65
            // and 'a' is 97, 32 apart.
            bool pair = (a >= 'A' && a <= 'Z' && b == a + 32);
            EXPECT_EQ(lexorder(a, b) == 0, pair) << a << " " << b;
        }
}

// Only a to z fold, whatever the locale and the case setting.
TEST(text, upper) {
    for (int c = 0; c < 256; c++)
        EXPECT_EQ(upper(c), c >= 'a' && c <= 'z' ? c - 32 : c) << c;
}

// The sign is copied in for every width, as an arithmetic shift would.
TEST(text, sar) {
    static const struct {
        int32_t v;
        int n;
        int32_t want;
    } cases[] = {
        {-1,         31, -1        },
        {INT32_MIN,  4,  -134217728},
        {0x7FFFFFFF, 30, 1         },
        {-8,         1,  -4        },
        {5,          0,  5         },
    };
    for (auto &c : cases)
        EXPECT_EQ(sar(c.v, c.n), c.want) << c.v << " >> " << c.n;
    // The 16-bit values must keep their sign too: a shift that filled with zeros would give 128
    // here, not -128.
    EXPECT_EQ(sar(int16_t(-32768), 8), int16_t(-128));
    EXPECT_EQ(sar(int16_t(0x0A80), 8), int16_t(0x0A));
    EXPECT_EQ(sar(int16_t(0x8000), 14), int16_t(-2));
}

// Equal but for the case of a to z, and only when the strings end together.
TEST(text, foldeq) {
    // The pairs "\xe9" and "\xc9", and "@" and "`", also differ by just 32, which catches folding
    // that clears that bit without checking for a letter.
    static const struct {
        const char *s, *t;
        int want;
    } cases[] = {
        {".OBJ", ".obj", 1},
        {"obj",  "OBJ",  1},
        {"",     "",     1},
        {"obj",  "ob",   0},
        {"ob",   "obj",  0},
        {"bin",  "obj",  0},
        {"\xe9", "\xc9", 0},
        {"a_b",  "A_B",  1},
        {"@",    "`",    0},
    };
    for (auto &c : cases)
        EXPECT_EQ(foldeq(c.s, c.t), c.want) << c.s << " " << c.t;
}

// Names that differ only in the case of a to z share a key.
TEST(text, foldhash) {
    EXPECT_EQ(foldhash("loop", 4), foldhash("LOOP", 4));
    EXPECT_EQ(foldhash("a_b", 3), foldhash("A_B", 3));
    EXPECT_NE(foldhash("\xe9", 1), foldhash("\xc9", 1));
    // The position of a character counts, not just which characters occur.
    EXPECT_NE(foldhash("AB", 2), foldhash("BA", 2));
}

TEST(text, left) {
    static const struct {
        const char *in, *out;
    } cases[] = {
        {"   42", "42"   },
        {"\t 42", "\t 42"},
        {"42",    "42"   },
        {"    ",  ""     },
        {"",      ""     }
    };
    for (auto &c : cases) {
        // left edits the string in place, so each case is copied into a writable buffer. Only
        // spaces are stripped; a leading tab stops it.
        char buf[16];
        std::strcpy(buf, c.in);
        left(buf);
        EXPECT_STREQ(buf, c.out) << c.in;
    }
}

TEST(text, itou_itox) {
    // nb counts the terminator, so nb - 1 columns remain, filled from the right and padded with
    // spaces. Only the low 16 bits are printed: 70000 - 65536 gives 4464, or 1170 in hexadecimal.
    // Digits that do not fit are lost from the front, so 12345 with nb 3 leaves "45".
    static const struct {
        int32_t n;
        int nb;
        const char *dec, *hex;
    } cases[] = {
        {7,       6, "    7", "    7"},
        {65535,   6, "65535", " FFFF"},
        {-1,      6, "65535", " FFFF"},
        {70000,   6, " 4464", " 1170"},
        {255,     6, "  255", "   FF"},
        {0x12345, 6, " 9029", " 2345"},
        {0,       6, "    0", "    0"},
        {0,       2, "0",     "0"    },
        {10,      3, "10",    " A"   },
        {12345,   3, "45",    "39"   },
        {0,       1, "",      ""     },
    };
    for (auto &c : cases) {
        char buf[16];
        // The filler shows that the helper writes its own terminator, even when nb is 1.
        std::memset(buf, 'x', sizeof buf);
        itou(c.n, buf, c.nb);
        EXPECT_STREQ(buf, c.dec) << c.n;
        std::memset(buf, 'x', sizeof buf);
        itox(c.n, buf, c.nb);
        EXPECT_STREQ(buf, c.hex) << c.n;
    }
}

TEST(text, itou_never_writes_before_the_field) {
    char buf[8];
    std::memset(buf, 'x', sizeof buf);
    // Five digits meet a field of two, so a helper that kept writing leftwards would overwrite the
    // filler in front of buf + 4.
    itou(65535, buf + 4, 3);
    EXPECT_EQ(std::string(buf, 4), "xxxx");
    EXPECT_STREQ(buf + 4, "35");
}

TEST(text, getint_putint) {
    char b[6] = {};
    // Storing at b + 1 tests an odd offset within b and leaves a zero byte on either side to
    // reveal a write outside the four.
    putint(b + 1, -2);
    // The explicit length is needed because the expected bytes begin with a zero, which would
    // otherwise end the string.
    EXPECT_EQ(std::string(b, 6), std::string("\0\xFE\xFF\xFF\xFF\0", 6));
    EXPECT_EQ(getint(b + 1), -2);
    putint(b, 0x12345678);
    // The lowest byte is stored first.
    EXPECT_EQ(std::string(b, 4), "\x78\x56\x34\x12");
    EXPECT_EQ(getint(b), 0x12345678);
    putint(b, INT32_MIN);
    EXPECT_EQ(getint(b), INT32_MIN);
}
