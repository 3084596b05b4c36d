/*
 * Checks how the text of a source line becomes a value and a type, layer by layer: tokens and
 * names, literals, then whole expressions. The layers meet in the global state as: setline fills
 * as.line, token leaves the pending token in as.ct and the position in as.ep, getsym the name in
 * as.stsym, getnum the value in as.number, and errors gather as bits in as.lerr. That state
 * outlives a call, so the helpers and loops reset it or fill it with odd values where a check
 * depends on it. The last tests follow names into the symbol table and its file.
 */
#include "base/text.h"
#include "expr/expr.h"
#include "state/state.h"
#include "support.h"
#include "symbols/symbols.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

using namespace kelm;

class exprlex : public Scratch {};
class exprlit : public Scratch {};
class expreval : public Scratch {};

// The name in stsym as a string of its cells' low bytes.
static std::string stored() {
    // A name has at most 32 cells and a zero after it, so 33 bounds the loop even when no zero is
    // found.
    std::string s;
    for (int i = 0; i < 33 && as.stsym[i] != 0; i++)
        s += char(as.stsym[i]);
    return s;
}

// Reads one token whatever its code, consumes it, and gives its code and ep's offset.
static std::pair<Tok, int> next() {
    // A pending token would be given again instead of a new one, so ct is cleared first. Asking
    // for None makes no real token match, which leaves the code just read in ct. It is then
    // cleared by hand, End as well, which token itself never consumes.
    as.ct = Tok::None;
    token(Tok::None);
    Tok code = as.ct;
    as.ct = Tok::None;
    return {code, int(as.ep - as.line)};
}

struct Want {
    Tok code;
    int at;
};

TEST_F(exprlex, tokens) {
    // A name takes the blanks after it, a number doesn't. A comma and a newline are End and are
    // stepped over, while at a semicolon End leaves ep where it is. Text that starts no token
    // gives None and ep stays on it, as the lone = in a=b does twice. The strings with \x9C are
    // split where a digit follows, because a hex escape would take that digit in.
    static const struct {
        const char *text;
        std::vector<Want> toks;
    } cases[] = {
        {"a<=b",          {{Tok::Name, 1}, {Tok::Le, 3}, {Tok::Name, 4}, {Tok::End, 4}}       },
        {"a<b",           {{Tok::Name, 1}, {Tok::Lt, 2}, {Tok::Name, 3}, {Tok::End, 3}}       },
        {"a<<b",          {{Tok::Name, 1}, {Tok::Shl, 3}, {Tok::Name, 4}, {Tok::End, 4}}      },
        {"a=b",           {{Tok::Name, 1}, {Tok::None, 1}, {Tok::None, 1}}                    },
        {"a==b",          {{Tok::Name, 1}, {Tok::Eq, 3}, {Tok::Name, 4}}                      },
        {"!x",            {{Tok::LNot, 1}, {Tok::Name, 2}, {Tok::End, 2}}                     },
        {"!=",            {{Tok::Ne, 2}, {Tok::End, 2}}                                       },
        {"! =",           {{Tok::LNot, 1}, {Tok::None, 2}}                                    },
        {">= > >>",       {{Tok::Ge, 2}, {Tok::Gt, 4}, {Tok::Shr, 7}, {Tok::End, 7}}          },
        {"|^&+-*/%~()$,",
         {{Tok::Or, 1},
          {Tok::Xor, 2},
          {Tok::And, 3},
          {Tok::Plus, 4},
          {Tok::Minus, 5},
          {Tok::Mul, 6},
          {Tok::Div, 7},
          {Tok::Mod, 8},
          {Tok::Not, 9},
          {Tok::LParen, 10},
          {Tok::RParen, 11},
          {Tok::Dollar, 12},
          {Tok::End, 13}}                                                                     },
        {"\x9C"
         "12",   {{Tok::Swap, 1}, {Tok::Number, 3}}                                  },
        {"'A'",           {{Tok::Number, 3}}                                                  },
        {"\"A\"+1",       {{Tok::Number, 3}, {Tok::Plus, 4}, {Tok::Number, 5}}                },
        {"'''",           {{Tok::Number, 3}}                                                  },
        {"'AB'",          {{Tok::None, 0}}                                                    },
        {"'",             {{Tok::None, 0}}                                                    },
        {"'\n",           {{Tok::None, 0}}                                                    },
        {"FFH",           {{Tok::Name, 3}}                                                    },
        {"0FFH",          {{Tok::Number, 4}}                                                  },
        {" 1 , 2",        {{Tok::Number, 2}, {Tok::End, 4}, {Tok::Number, 6}, {Tok::End, 6}}  },
        {"$+X# -1",
         {{Tok::Dollar, 1}, {Tok::Plus, 2}, {Tok::Name, 5}, {Tok::Minus, 6}, {Tok::Number, 7}}},
        {"x;y",           {{Tok::Name, 1}, {Tok::End, 1}, {Tok::End, 1}}                      },
        {"x \t; y",       {{Tok::Name, 3}, {Tok::End, 3}}                                     },
        {"1\n",           {{Tok::Number, 1}, {Tok::End, 2}}                                   },
        {"?@ _a",         {{Tok::Name, 3}, {Tok::Name, 5}}                                    },
        {".5R",           {{Tok::Name, 3}}                                                    },
        {"`",             {{Tok::None, 0}}                                                    },
        {"\x80",          {{Tok::None, 0}}                                                    },
        {"12X",           {{Tok::Number, 2}, {Tok::Name, 3}}                                  },
        {"\v\f\r7",       {{Tok::Number, 4}}                                                  },
    };
    for (auto &c : cases) {
        setline(c.text);
        // The tokens of a row are read one after the other from the same line, so a token that
        // ends at the wrong place shows in those after it as well. A row may stop before the
        // line's End.
        for (size_t i = 0; i < c.toks.size(); i++) {
            auto got = next();
            EXPECT_EQ(int(got.first), int(c.toks[i].code)) << c.text << " token " << i;
            EXPECT_EQ(got.second, c.toks[i].at) << c.text << " token " << i;
        }
    }
}

TEST_F(exprlex, lookahead) {
    setline("5+X");
    as.ct = Tok::None;
    EXPECT_EQ(token(Tok::Plus), 0);  // the number stays pending
    EXPECT_EQ(as.ct, Tok::Number);
    EXPECT_EQ(as.ep - as.line, 1);
    EXPECT_EQ(token(Tok::Plus), 0);  // nothing more is read while one is pending
    EXPECT_EQ(as.ep - as.line, 1);
    EXPECT_EQ(token(Tok::Number), 1);
    EXPECT_EQ(as.ct, Tok::None);
    EXPECT_EQ(as.number, 5);
    EXPECT_EQ(token(Tok::Plus), 1);
    EXPECT_EQ(token(Tok::Name), 1);
    EXPECT_EQ(stored(), "X");
    // the end token is never consumed
    EXPECT_EQ(token(Tok::End), 1);
    EXPECT_EQ(token(Tok::End), 1);
    EXPECT_EQ(as.ct, Tok::End);
    EXPECT_EQ(token(Tok::Plus), 0);
    EXPECT_EQ(token(Tok::End), 1);
}

TEST_F(exprlex, found) {
    // On a match found gives 1 and clears ct, except for End, which stays; otherwise it gives 0
    // and leaves the token read in ct. Ge, put in ct before each call, is in no row, so a ct that
    // found didn't write would fail.
    static const struct {
        Tok want, have;
        int result;
        Tok ct;
    } cases[] = {
        {Tok::Plus, Tok::Plus,   1, Tok::None  },
        {Tok::Plus, Tok::Minus,  0, Tok::Minus },
        {Tok::End,  Tok::End,    1, Tok::End   },
        {Tok::Name, Tok::End,    0, Tok::End   },
        {Tok::End,  Tok::Number, 0, Tok::Number}
    };
    for (auto &c : cases) {
        as.ct = Tok::Ge;
        EXPECT_EQ(found(c.want, c.have), c.result) << int(c.want) << " " << int(c.have);
        EXPECT_EQ(as.ct, c.ct) << int(c.want) << " " << int(c.have);
    }
}

TEST_F(exprlex, getsym) {
    // ref chooses how a name ends. With 1 an operator ends it, and up to two # after it set gotxr:
    // EXT### stops at 5, before the third. With 0 the name goes on to a blank, colon, comma,
    // semicolon or the line's end, and characters that don't belong in it are kept but set badsym:
    // A-B: gives A-B. A colon sets gotlabel, a second one gotep, and gotnam is 1 for a name
    // without a colon. A digit in front gives no name and no movement.
    static const struct {
        const char *text;
        int ref, cs;
        const char *name;
        int at, label, ep, xr, bad, nam;
    } cases[] = {
        {"LOOP: NOP",  0, 0, "LOOP",  6, 1, 0, 0, 0, 0},
        {"LOOP::NOP",  0, 0, "LOOP",  6, 1, 1, 0, 0, 0},
        {"A-B:",       0, 0, "A-B",   4, 1, 0, 0, 1, 0},
        {"A-B:",       1, 0, "A",     1, 0, 0, 0, 0, 1},
        {"EXT## +",    1, 0, "EXT",   6, 0, 0, 1, 0, 1},
        {"EXT# +",     1, 0, "EXT",   5, 0, 0, 1, 0, 1},
        {"EXT###",     1, 0, "EXT",   5, 0, 0, 1, 0, 1},
        {"EXT#",       0, 0, "EXT#",  4, 0, 0, 0, 1, 1},
        {"1ABC",       0, 0, "",      0, 0, 0, 0, 0, 0},
        {"9 X",        1, 0, "",      0, 0, 0, 0, 0, 0},
        {"loop",       0, 0, "LOOP",  4, 0, 0, 0, 0, 1},
        {"loop",       0, 1, "loop",  4, 0, 0, 0, 0, 1},
        {"x1:",        1, 1, "x1",    3, 1, 0, 0, 0, 0},
        {".5R",        1, 0, ".5R",   3, 0, 0, 0, 0, 1},
        {"$X",         0, 0, "$X",    2, 0, 0, 0, 0, 1},
        {"?@_z9 ,",    0, 0, "?@_Z9", 6, 0, 0, 0, 0, 1},
        {"A#B",        0, 0, "A#B",   3, 0, 0, 0, 1, 1},
        {"A\x9C",      1, 0, "A",     1, 0, 0, 0, 0, 1},
        {"A\x9C"
         "B", 0, 0,
         "A\x9C"
         "B",                         3, 0, 0, 0, 1, 1},
        {"A\rB",       1, 0, "A",     2, 0, 0, 0, 0, 1},
        {"A\rB",       0, 0, "A\rB",  3, 0, 0, 0, 1, 1},
        {":",          1, 0, "",      1, 1, 0, 0, 0, 0},
        {"#",          1, 0, "",      1, 0, 0, 1, 0, 0},
        {"  X",        0, 0, "",      2, 0, 0, 0, 0, 0},
        {"X\t;",       0, 0, "X",     2, 0, 0, 0, 0, 1},
        {"X;Y",        0, 0, "X",     1, 0, 0, 0, 0, 1},
        {"X,Y",        1, 0, "X",     1, 0, 0, 0, 0, 1},
        {"X\n",        0, 0, "X",     2, 0, 0, 0, 0, 1},
        {"A B",        1, 0, "A",     2, 0, 0, 0, 0, 1},
        {"A+B",        1, 0, "A",     1, 0, 0, 0, 0, 1},
        {"",           1, 0, "",      0, 0, 0, 0, 0, 0},
    };
    for (auto &c : cases) {
        resetstate();
        as.casesens = int16_t(c.cs);
        // These start at 1, so a 0 in the table proves that getsym wrote it.
        as.gotlabel = as.gotep = as.gotxr = as.badsym = as.gotnam = 1;
        setline(c.text);
        char *end = getsym(as.line, c.ref);
        EXPECT_EQ(stored(), c.name) << c.text;
        EXPECT_EQ(end - as.line, c.at) << c.text;
        EXPECT_EQ(as.gotlabel, c.label) << c.text;
        EXPECT_EQ(as.gotep, c.ep) << c.text;
        EXPECT_EQ(as.gotxr, c.xr) << c.text;
        EXPECT_EQ(as.badsym, c.bad) << c.text;
        EXPECT_EQ(as.gotnam, c.nam) << c.text;
        EXPECT_STREQ(as.line, c.text) << "the line is never changed";
    }
}

TEST_F(exprlex, longname) {
    const std::string name40 = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789WXYZ";
    for (int ref = 0; ref < 2; ref++) {
        // The odd filling shows that the zero in cell 32 is written by getsym. Just 32 characters
        // are kept, yet the position is 41, past the whole name and the blank; stopping at 32
        // would leave 6789WXYZ to be read as text of its own.
        std::fill(std::begin(as.stsym), std::end(as.stsym), 0x55);
        setline((name40 + " +").c_str());
        EXPECT_EQ(getsym(as.line, ref) - as.line, 41);
        EXPECT_EQ(stored(), name40.substr(0, 32));
        EXPECT_EQ(as.stsym[32], 0);
    }
    // the cells keep the character's code, bytes above 127 included
    setline("\xE9"
            "A");
    getsym(as.line, 0);
    EXPECT_EQ(as.stsym[0] & 0xFF, 0xE9);
    EXPECT_EQ(as.stsym[1], 'A');
}

// A name's plain run is copied several characters a step: every length up to past the 32
// cells kept, with each kind of end, keeps the first 32 characters folded and ends where the
// name does.
TEST_F(exprlex, namelengths) {
    static const struct {
        const char *tail;
        int ref;
        const char *kept;  // what of the tail the name goes on with
        int at, bad;       // the tail's characters gone over, badsym
    } ends[] = {
        {"",   0, "",   0, 0},
        {"",   1, "",   0, 0},
        {" ",  0, "",   1, 0},
        {":",  1, "",   1, 0},
        {"#",  1, "",   1, 0},
        {"#",  0, "#",  1, 1},
        {"+",  1, "",   0, 0},
        {"*X", 0, "*X", 2, 1},
        {",",  0, "",   0, 0},
    };
    const std::string letters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOP";
    for (size_t len = 1; len <= 40; len++) {
        for (const auto &e : ends) {
            std::fill(std::begin(as.stsym), std::end(as.stsym), 0x55);
            const std::string text = letters.substr(0, len) + e.tail;
            setline(text.c_str());
            const char *end = getsym(as.line, e.ref);
            // The kept tail counts toward the 32 as well: 31 letters and *X keep the letters and
            // the *, and drop the X. The end and badsym still take in what was dropped, so 35
            // letters with that tail end at 37 with badsym 1.
            std::string want = (letters.substr(0, len) + e.kept).substr(0, 32);
            for (char &ch : want)
                ch = char(upper((unsigned char)ch));
            EXPECT_EQ(stored(), want) << text << " " << e.ref;
            EXPECT_EQ(as.stsym[want.size()], 0) << text;
            EXPECT_EQ(size_t(end - as.line), len + size_t(e.at)) << text << " " << e.ref;
            EXPECT_EQ(as.badsym, e.bad) << text << " " << e.ref;
        }
    }
}

// An indent is read in runs of 8 spaces: every width up to the buffer's last byte, from the
// line's start and from inside it, ends where the spaces do; the line's NUL ends it even when
// spaces from an older line lie behind it.
TEST_F(exprlex, indent) {
    for (size_t width = 1; width < sizeof as.line; width++) {
        for (const char *tail : {"X", "\tX", ""}) {
            // Spaces fill the buffer behind the NUL too, so a step of 8 that missed the NUL would
            // run on into them and give too large an end.
            std::memset(as.line, ' ', sizeof as.line);
            const std::string text = std::string(width, ' ') + tail;
            // The text needs room for its NUL: the widest indent, one less than the buffer, fits
            // with the empty tail alone.
            if (text.size() >= sizeof as.line) continue;
            std::memcpy(as.line, text.c_str(), text.size() + 1);
            const size_t want = width + (*tail == '\t' ? 1 : 0);
            EXPECT_EQ(size_t(getsym(as.line, 0) - as.line), want) << width << " " << tail;
            EXPECT_EQ(as.gotnam, 0);
            EXPECT_EQ(as.stsym[0], 0);
            // From line + 1, a width of 1 with the tail X would leave no indent, and the X would
            // be read as a name.
            if (width > 1) {
                EXPECT_EQ(size_t(getsym(as.line + 1, 1) - as.line), want) << width << " " << tail;
            }
        }
    }
}

// In 12AB the last B has nothing of a literal behind it: a binary suffix, so 12AB is a bad
// binary literal worth 1.
TEST_F(exprlit, getnum) {
    // The suffix sets the base: H 16, B 2, Q or O 8, R a real, none 10. len 0 says that no literal
    // starts there. Hexadecimal allows eight digits after leading zeros; a ninth is an error and
    // the first eight are kept, 123456789H as 12345678H. Octal works in 16 bits with sign
    // extension: 177777Q is -1, and 200000Q, 65536, wraps to 0. In decimal 4294967296 wraps to 0
    // without error, while a digit after 2147483648 gives ErrNumber and keeps INT32_MIN.
    static const struct {
        const char *text;
        int len;
        int32_t value;
        int bad;
    } cases[] = {
        {"0FFH",                              4,  255,        0},
        {"0ffh",                              4,  255,        0},
        {"FFH",                               0,  0,          0},
        {"1BH",                               3,  27,         0},
        {"0bh",                               3,  11,         0},
        {"101B",                              4,  5,          0},
        {"101b+1",                            4,  5,          0},
        {"1B",                                2,  1,          0},
        {"12B",                               3,  1,          1},
        {"1BB",                               3,  1,          1},
        {"17Q",                               3,  15,         0},
        {"17O",                               3,  15,         0},
        {"17q",                               3,  15,         0},
        {"19Q",                               3,  1,          1},
        {"10D",                               3,  10,         1},
        {"12AB",                              4,  1,          1},
        {"12X",                               2,  12,         0},
        {"0",                                 1,  0,          0},
        {"007",                               3,  7,          0},
        {"1.5",                               3,  1,          1},
        {"000000000FFFFFFFFH",                18, -1,         0},
        {"1FFFFFFFFH",                        10, 0x1FFFFFFF, 1},
        {"80000000H",                         9,  INT32_MIN,  0},
        {"0H",                                2,  0,          0},
        {"0aBcDeF9h",                         9,  0xABCDEF9,  0},
        {"12345678H",                         9,  0x12345678, 0},
        {"123456789H",                        10, 0x12345678, 1},
        {"1.5R",                              4,  0x3FC00000, 0},
        {"25E2R",                             5,  0x451C4000, 0},
        {"1e3r",                              4,  0x447A0000, 0},
        {"0.1R",                              4,  0x3DCCCCCD, 0},
        {"3.4028235E38R",                     13, 0x7F7FFFFF, 0},
        {"3.4028235677E38R",                  16, 0x7F7FFFFF, 0},
        {"3.4028235678E38R",                  16, 0x7F800000, 1},
        {"1E400R",                            6,  0x7F800000, 1},
        {"1AR",                               3,  0x3F800000, 0},
        {"1.5E-3R",                           4,  1,          1},
        {"2147483647",                        10, INT32_MAX,  0},
        {"2147483648",                        10, INT32_MIN,  0},
        {"4294967295",                        10, -1,         0},
        {"4294967296",                        10, 0,          0},
        {"21474836480",                       11, INT32_MIN,  1},
        {"77777Q",                            6,  32767,      0},
        {"100000Q",                           7,  -32768,     0},
        {"177777Q",                           7,  -1,         0},
        {"200000Q",                           7,  0,          0},
        {"1000000Q",                          8,  -32768,     1},
        {"11111111111111111111111111111111B", 33, -1,         0},
        {"'A'",                               3,  65,         0},
        {"\"A\"",                             3,  65,         0},
        {"'''",                               3,  39,         0},
        {"'\"'",                              3,  34,         0},
        {"'\xE9'",                            3,  0xE9,       0},
        {"'A\"",                              0,  0,          0},
        {"'AB'",                              0,  0,          0},
        {"'A",                                0,  0,          0},
        {"'",                                 0,  0,          0},
        {"A",                                 0,  0,          0},
        {".5R",                               0,  0,          0},
        {"",                                  0,  0,          0},
    };
    for (auto &c : cases) {
        // Digits and suffixes mean the same in capitals and small letters, so casesens must make
        // no difference here.
        for (int cs = 0; cs < 2; cs++) {
            resetstate();
            as.casesens = int16_t(cs);
            as.number = 0x5A5A;
            setline(c.text);
            EXPECT_EQ(getnum(as.line), c.len) << c.text;
            if (c.len > 0) {
                // For a real this is the bit pattern of an IEEE 754 single: 1.5R is 3FC00000H.
                // 3.4028235677E38R rounds down to the greatest finite value, 3.4028235678E38R up
                // to infinity, 7F800000H, which is an error. 1.5E-3R ends at the minus and leaves
                // 1.5E, a bad literal worth 1.
                EXPECT_EQ(as.number, c.value) << c.text;
            } else {
                EXPECT_EQ(as.number, 0x5A5A) << c.text << ": number untouched";
            }
            EXPECT_EQ(as.lerr, c.bad ? ErrNumber : 0) << c.text;
        }
    }
}

// Literals too long to write in a table: tiny reals (no negative exponent can be written,
// the minus would end the literal) and binary digits beyond 32.
TEST_F(exprlit, longforms) {
    // 39 zeros and a 1 after the point make 1E-40, below the least normal single, which comes as
    // the denormal 000116C2H; 1E-46 lies under half the least denormal and becomes 0, with no
    // error. Binary digits beyond 32 are shifted out at the top, also without an error: 11 and 31
    // zeros leave bit 31, INT32_MIN.
    static const struct {
        std::string text;
        int32_t value;
    } cases[] = {
        {"0." + std::string(39, '0') + "1R",        0x000116C2},
        {"0." + std::string(45, '0') + "1R",        0         },
        {"1" + std::string(32,  '0') + "1B",        1         },
        {"11" + std::string(31, '0') + "B",         INT32_MIN },
        {std::string(100,       '0') + "1",         1         },
        {std::string(100,       '0') + "7FFFFFFFH", INT32_MAX },
    };
    for (auto &c : cases) {
        setline(c.text.c_str());
        EXPECT_EQ(getnum(as.line), int(c.text.size())) << c.text;
        EXPECT_EQ(as.number, c.value) << c.text;
        EXPECT_EQ(as.lerr, 0) << c.text;
    }
}

TEST_F(exprlit, converters) {
    using conv = int (*)(const char *, int32_t *);
    // utoi, xtoi, otoi and btoi give the count of characters read, 0 if the first is no digit, or
    // -2 on overflow with the value as it stood before the digit too many. otoi refuses the
    // seventh digit of 1000000 and keeps -32768, while 1777770 passes through -1 to -8. ftoi gives
    // 1 here, not a length, and takes an exponent without digits as none: 1ER is 1.0.
    static const struct {
        conv f;
        const char *text;
        int count;
        int32_t value;
    } cases[] = {
        {utoi, "123x",        3,  123       },
        {utoi, "x",           0,  0         },
        {utoi, "21474836480", -2, INT32_MIN },
        {utoi, "99999999999", 11, 1215752191},
        {xtoi, "0000",        4,  0         },
        {xtoi, "G",           0,  0         },
        {xtoi, "12345678",    8,  0x12345678},
        {xtoi, "123456789",   -2, 0x12345678},
        {xtoi, "00123456789", -2, 0x12345678},
        {xtoi, "aBcDeF ",     6,  0xABCDEF  },
        {xtoi, "0x10",        1,  0         },
        {otoi, "777",         3,  511       },
        {otoi, "8",           0,  0         },
        {otoi, "1777770",     7,  -8        },
        {otoi, "1000000",     -2, -32768    },
        {btoi, "1012",        3,  5         },
        {btoi, "2",           0,  0         },
        {ftoi, "1.5R",        1,  0x3FC00000},
        {ftoi, "2.E1R",       1,  0x41A00000},
        {ftoi, "1E+2R",       1,  0x42C80000},
        {ftoi, "1ER",         1,  0x3F800000},
        {ftoi, "1E+R",        1,  0x3F800000},
    };
    for (auto &c : cases) {
        int32_t v = 0x5A5A5A5A;
        EXPECT_EQ(c.f(c.text, &v), c.count) << c.text;
        EXPECT_EQ(v, c.value) << c.text;
    }
}

// Enters a symbol the way a definition does: find it, add it when new, then update.
static void define(const char *name, uint32_t value, uint16_t flags) {
    setline(name);
    getsym(as.line, 0);
    if (!stfind()) addsym();
    // Set after the lookup: a stfind that finds the name puts its record's value and flags into
    // these same fields, as the externals test relies on.
    as.lbl_value = value;
    as.lbl_flag = flags;
    stupdate();
}

// Evaluates text as one expression from the start of the line.
static void eval(const char *text, int32_t *v, int16_t *t) {
    setline(text);
    // The line, the error bits and the two results start afresh, the results with odd values that
    // expr must replace even when the expression is empty or bad. Symbols, loc and iloc stay from
    // one call to the next.
    as.lerr = 0;
    *v = 0x5A5A;
    *t = 0x5A5;
    expr(v, t);
}

// lerr is the whole error word and is compared as such, so one error bit too many fails the case
// too. type is 0 for a plain number and otherwise holds Sym flags.
struct Case {
    const char *text;
    int32_t value;
    int16_t type;
    uint32_t lerr;
};

static void check(const Case &c) {
    int32_t v;
    int16_t t;
    eval(c.text, &v, &t);
    EXPECT_EQ(v, c.value) << c.text;
    EXPECT_EQ(t, c.type) << c.text;
    EXPECT_EQ(as.lerr, c.lerr) << c.text;
}

// The rows with two operators settle precedence and order. 2<<3+1 is 32, as + comes before <<;
// 6^3&5 is 7, as & comes before ^, where the other order would give 5. Repeated operators go from
// left to right: 10-2-3 is 5, and 3>2>1 becomes 1>1, which is 0.
TEST_F(expreval, numbers) {
    // Arithmetic wraps at 32 bits, so 2147483647+1 is INT32_MIN, and INT32_MIN/-1 stays INT32_MIN.
    // A shift count is taken modulo 256: 1<<257 is 1<<1, and 1<<-1 is a shift by 255. Counts of 32
    // and more give 0, or -1 for a negative value shifted right. A division by zero gives 0 with
    // ErrDivision and evaluation goes on, so 7/(3-3)+1 is 1.
    static const Case cases[] = {
        {"1+2*3",             7,         0, 0          },
        {"(1+2)*3",           9,         0, 0          },
        {"2<<3+1",            32,        0, 0          },
        {"1|2&3",             3,         0, 0          },
        {"3^5",               6,         0, 0          },
        {"6^3&5",             7,         0, 0          },
        {"5>3",               1,         0, 0          },
        {"3>5",               0,         0, 0          },
        {"-1<0",              1,         0, 0          },
        {"1<=1",              1,         0, 0          },
        {"2<=1",              0,         0, 0          },
        {"1>=2",              0,         0, 0          },
        {"1==1",              1,         0, 0          },
        {"1!=1",              0,         0, 0          },
        {"1==1==1",           1,         0, 0          },
        {"3>2>1",             0,         0, 0          },
        {"1+2==3",            1,         0, 0          },
        {"1+70000",           70001,     0, 0          },
        {"10-2-3",            5,         0, 0          },
        {"8/2*4",             16,        0, 0          },
        {"-7/2",              -3,        0, 0          },
        {"-7%2",              -1,        0, 0          },
        {"7%-2",              1,         0, 0          },
        {"-8>>1",             -4,        0, 0          },
        {"1<<31",             INT32_MIN, 0, 0          },
        {"1<<256",            1,         0, 0          },
        {"1<<257",            2,         0, 0          },
        {"1<<32",             0,         0, 0          },
        {"-1<<32",            0,         0, 0          },
        {"1<<-1",             0,         0, 0          },
        {"-1>>32",            -1,        0, 0          },
        {"-5>>255",           -1,        0, 0          },
        {"100>>40",           0,         0, 0          },
        {"0FFFFFFFFH>>31",    -1,        0, 0          },
        {"~0",                -1,        0, 0          },
        {"~-1",               0,         0, 0          },
        {"!5",                0,         0, 0          },
        {"!0",                1,         0, 0          },
        {"!!7",               1,         0, 0          },
        {"--5",               5,         0, 0          },
        {"-2147483648",       INT32_MIN, 0, 0          },
        {"-(-2147483648)",    INT32_MIN, 0, 0          },
        {"2147483647+1",      INT32_MIN, 0, 0          },
        {"-2147483648-1",     INT32_MAX, 0, 0          },
        {"65536*65536",       0,         0, 0          },
        {"-2147483648/-1",    INT32_MIN, 0, 0          },
        {"-2147483648%-1",    0,         0, 0          },
        {"5%-1",              0,         0, 0          },
        {"1/0",               0,         0, ErrDivision},
        {"7%0",               0,         0, ErrDivision},
        {"7/(3-3)+1",         1,         0, ErrDivision},
        {"'A'+1",             66,        0, 0          },
        {"\x9C"
         "12H",      0x21,      0, 0          },
        {"\x9C"
         "0ABH",     0xBA,      0, 0          },
        {"\x9C"
         "1234H",    0x123412,  0, 0          },
        {"\x9C"
         "-1",       -1,        0, 0          },
        {"\x9C"
         "10012H",   0x21,      0, 0          },
        {"\x9C\x9C"
         "12H",      0x12,      0, 0          },
        {" ( 1 + 2 ) * 3 \n", 9,         0, 0          },
        {"12B+1",             2,         0, ErrNumber  },
    };
    // The \x9C rows show two ways of swapping. When bits 8 to 15 are zero, the halves of the low
    // byte change places: 12H and 10012H both give 21H. Otherwise the value shifted left by 8 is
    // joined with the value shifted right by 8: 1234H gives 123400H | 12H, which is 123412H.
    for (auto &c : cases)
        check(c);
}

TEST_F(expreval, binary) {
    // binary takes bare values without types. A shift count is cut to 8 bits: 120H and -224 both
    // become 32, and 101H becomes 1. A zero divisor gives 0, and so does a token that is no binary
    // operator, such as Swap or Not.
    static const struct {
        int32_t left;
        Tok oper;
        int32_t right, want;
    } cases[] = {
        {12,        Tok::Or,    10,        14        },
        {12,        Tok::Xor,   10,        6         },
        {12,        Tok::And,   10,        8         },
        {-1,        Tok::Eq,    -1,        1         },
        {-1,        Tok::Ne,    -1,        0         },
        {-2,        Tok::Le,    -1,        1         },
        {-1,        Tok::Ge,    0,         0         },
        {INT32_MIN, Tok::Lt,    0,         1         },
        {0,         Tok::Gt,    INT32_MIN, 1         },
        {INT32_MIN, Tok::Shr,   4,         -134217728},
        {-1,        Tok::Shl,   31,        INT32_MIN },
        {INT32_MAX, Tok::Plus,  1,         INT32_MIN },
        {INT32_MIN, Tok::Minus, 1,         INT32_MAX },
        {0x10000,   Tok::Mul,   0x10001,   0x10000   },
        {-9,        Tok::Div,   4,         -2        },
        {-9,        Tok::Mod,   4,         -1        },
        {9,         Tok::Mod,   -4,        1         },
        {INT32_MIN, Tok::Div,   -1,        INT32_MIN },
        {INT32_MIN, Tok::Mod,   -1,        0         },
        {5,         Tok::Div,   0,         0         },
        {5,         Tok::Mod,   0,         0         },
        {7,         Tok::None,  3,         0         },
        {7,         Tok::Swap,  3,         0         },
        {7,         Tok::Not,   3,         0         },
        {1,         Tok::Shr,   0x120,     0         },
        {-1,        Tok::Shr,   -224,      -1        },
        {3,         Tok::Shl,   0x101,     6         },
    };
    for (auto &c : cases)
        EXPECT_EQ(binary(c.left, c.oper, c.right), c.want)
            << c.left << " " << int(c.oper) << " " << c.right;
    // The ErrDivision seen in the numbers test therefore has to come from the code that calls
    // binary.
    EXPECT_EQ(as.lerr, 0) << "binary reports nothing itself";
}

TEST_F(expreval, empty) {
    // An empty expression isn't an error but the number 0. ep goes past a comma or newline that
    // ends it, but stays on a semicolon.
    static const struct {
        const char *text;
        int at;
    } cases[] = {
        {"",      0},
        {",5",    1},
        {";x",    0},
        {"\n",    1},
        {"  ,",   3},
        {" \t ;", 3}
    };
    for (auto &c : cases) {
        check({c.text, 0, 0, 0});
        EXPECT_EQ(as.ep - as.line, c.at) << c.text;
        EXPECT_EQ(as.ct, Tok::End) << c.text;
    }
}

TEST_F(expreval, bad) {
    // After a syntax error the value is what could be worked out: 1+ is 1, 1+(2 is 3, and ~ is 0,
    // not -1. 1/ gives ErrExpr alone, without ErrDivision. Errors of different kinds add up, as
    // 12B 3 shows.
    static const Case cases[] = {
        {"1 2",      1, 0, ErrExpr            },
        {"(1",       1, 0, ErrExpr            },
        {"1)",       1, 0, ErrExpr            },
        {"()",       0, 0, ErrExpr            },
        {"+1",       0, 0, ErrExpr            },
        {"1+",       1, 0, ErrExpr            },
        {"1/",       0, 0, ErrExpr            },
        {"~",        0, 0, ErrExpr            },
        {"-",        0, 0, ErrExpr            },
        {"1 \x9C 2", 1, 0, ErrExpr            },
        {"=1",       0, 0, ErrExpr            },
        {"1=2",      1, 0, ErrExpr            },
        {"1 `",      1, 0, ErrExpr            },
        {"1+(2",     3, 0, ErrExpr            },
        {"12B 3",    1, 0, ErrNumber | ErrExpr},
    };
    for (auto &c : cases)
        check(c);
}

TEST_F(expreval, position) {
    // Where ep is left tells a caller where to go on: past the comma in 1,2 but on the semicolon
    // in 1;x. In 1 2 the second number has been read when the error is found, so ep is at 3, while
    // a character that starts no token isn't passed, as in 1=2.
    static const struct {
        const char *text;
        int at;
    } cases[] = {
        {"1,2",   2},
        {"1 , 2", 3},
        {"1;x",   1},
        {"1 ;x",  2},
        {"1 \n",  3},
        {"1 `",   2},
        {"1=2",   1},
        {"(1",    2},
        {"1 2",   3},
        {"X#,1",  3}
    };
    for (auto &c : cases) {
        int32_t v;
        int16_t t;
        eval(c.text, &v, &t);
        EXPECT_EQ(as.ep - as.line, c.at) << c.text;
    }
}

TEST_F(expreval, location) {
    // $ gives iloc, not loc, as a relocatable value of type 1. Adding a number or taking one away
    // keeps it relocatable; the difference or comparison of two is a plain number. Other binary
    // uses still compute but give type 0 with ErrExpr, 2-$ and $+$ included; unary -, ~ and ! give
    // ErrReloc, and the swap gives type 0 without an error. $-$+$ is relocatable again, because
    // $-$ is already a plain 0.
    as.iloc = 0x100;
    static const Case cases[] = {
        {"$",       0x100,     1, 0       },
        {"$+2",     0x102,     1, 0       },
        {"2+$",     0x102,     1, 0       },
        {"$-2",     0xFE,      1, 0       },
        {"$-$",     0,         0, 0       },
        {"$==$",    1,         0, 0       },
        {"$<$+1",   1,         0, 0       },
        {"$+1>$",   1,         0, 0       },
        {"$>$",     0,         0, 0       },
        {"$>=$",    1,         0, 0       },
        {"$<=$-1",  0,         0, 0       },
        {"$!=$",    0,         0, 0       },
        {"$-$+$",   0x100,     1, 0       },
        {"($+1)-$", 1,         0, 0       },
        {"2-$",     2 - 0x100, 0, ErrExpr },
        {"$*2",     0x200,     0, ErrExpr },
        {"$+$",     0x200,     0, ErrExpr },
        {"$|0",     0x100,     0, ErrExpr },
        {"-$",      -0x100,    0, ErrReloc},
        {"~$",      ~0x100,    0, ErrReloc},
        {"!$",      0,         0, ErrReloc},
        {"\x9C$",   0x10001,   0, 0       },
        {"-$+1",    -0xFF,     0, ErrReloc},
    };
    for (auto &c : cases)
        check(c);
}

TEST_F(expreval, names) {
    define("L", 0x40, SymLabel | SymReloc);
    define("E", 5, SymEqu);
    define("P2", 0x10, SymMet2 | SymLabel | SymReloc);
    define("LOOP", 0x1234, SymLabel | SymReloc);
    // The flags of both operands are joined, and SymReloc then follows the rules for $: L-E stays
    // relocatable, L*E loses SymReloc with ErrExpr, and L-L is left with SymLabel.
    const int16_t lrel = SymLabel | SymReloc, lequ = SymLabel | SymEqu;
    // a flag byte with its top bit set comes into the type word sign-extended
    const int16_t met2 = int8_t(SymMet2 | SymLabel | SymReloc);
    // A # after a name defined here is ErrRedundant, but the value still counts. An undefined name
    // counts as 0 of type 0, so L+NOWHERE keeps L's value and type. P2-L clears SymReloc alone and
    // leaves the upper bits from the sign extension set.
    static const Case cases[] = {
        {"L",         0x40,   lrel,                      0           },
        {"l",         0x40,   lrel,                      0           },
        {"L+1",       0x41,   lrel,                      0           },
        {"1+L",       0x41,   lrel,                      0           },
        {"L-L",       0,      SymLabel,                  0           },
        {"L-E",       0x3B,   lequ | SymReloc,           0           },
        {"L*E",       0x140,  lequ,                      ErrExpr     },
        {"E*2",       10,     SymEqu,                    0           },
        {"-E",        -5,     SymEqu,                    0           },
        {"-L",        -0x40,  SymLabel,                  ErrReloc    },
        {"P2",        0x10,   met2,                      0           },
        {"P2-1",      0xF,    met2,                      0           },
        {"P2-L",      -0x30,  int16_t(met2 & ~SymReloc), 0           },
        {"LOOP#",     0x1234, lrel,                      ErrRedundant},
        {"LOOP##+1",  0x1235, lrel,                      ErrRedundant},
        {"NOWHERE",   0,      0,                         ErrUndefined},
        {"NOWHERE+1", 1,      0,                         ErrUndefined},
        {"L+NOWHERE", 0x40,   lrel,                      ErrUndefined},
        {"(L)",       0x40,   lrel,                      0           },
        {"L L",       0x40,   lrel,                      ErrExpr     },
    };
    for (auto &c : cases)
        check(c);
}

TEST_F(expreval, casesens) {
    // Set before define, since getsym folds the name as it reads it: otherwise the record would be
    // LOW and the second check would find it.
    as.casesens = 1;
    define("Low", 3, SymEqu);
    check({"Low", 3, SymEqu, 0});
    check({"LOW", 0, 0, ErrUndefined});
}

TEST_F(expreval, externals) {
    as.pass = 1;
    as.loc = 0x123;
    // X isn't known yet, so the marker adds it. The expression gives 0 with SymExt alone, while
    // the new record takes the value of loc and has SymReloc besides.
    check({"X#", 0, SymExt, 0});
    setline("X");
    getsym(as.line, 0);
    ASSERT_EQ(stfind(), 1);
    EXPECT_EQ(as.lbl_value, 0x123u);
    EXPECT_EQ(as.lbl_flag, SymExt | SymReloc);
    EXPECT_EQ(as.stn, 1);
    // later uses need no marker: the name is external now, and its record follows loc
    as.loc = 0x200;
    // The record exists now, so its SymReloc comes with the type, and X+1 keeps it. X## gives no
    // ErrRedundant, unlike LOOP##, as X is external. X+X adds two relocatable values, which loses
    // SymReloc with ErrExpr.
    check({"X", 0, SymExt | SymReloc, 0});
    check({"X+1", 1, SymExt | SymReloc, 0});
    check({"X##", 0, SymExt | SymReloc, 0});
    check({"X+X", 0, SymExt, ErrExpr});
    setline("X");
    getsym(as.line, 0);
    ASSERT_EQ(stfind(), 1);
    // The uses at loc 200H have moved the record's value there from 123H, and stn below shows that
    // they added no second record.
    EXPECT_EQ(as.lbl_value, 0x200u);
    EXPECT_EQ(as.lbl_flag, SymExt | SymReloc);
    EXPECT_EQ(as.stn, 1);
    // a second new external in one expression
    as.loc = 0x300;
    check({"Y##+2", 2, SymExt, 0});
    setline("Y");
    getsym(as.line, 0);
    ASSERT_EQ(stfind(), 1);
    EXPECT_EQ(as.lbl_value, 0x300u);
    EXPECT_EQ(as.lbl_flag, SymExt | SymReloc);
    // The second record starts where the first ends, 39 bytes in, the record size that
    // externalfile checks.
    EXPECT_EQ(as.lbl_offset, 39u);
    EXPECT_EQ(as.stn, 2);
}

TEST_F(expreval, externalfile) {
    as.loc = 0x1234;
    check({"EXTERN#", 0, 8, 0});
    // stsync has to come first: it brings kelmsym.sym up to date with the table before the file is
    // read.
    stsync();
    const std::string f = readfile("kelmsym.sym");
    ASSERT_EQ(f.size(), 39u);
    EXPECT_EQ(f.substr(0, 7), std::string("EXTERN\0", 7));
    // After the 33 bytes of the name come the value, 1234H with its low byte first, and then 09,
    // which is SymExt (8) with SymReloc (1).
    EXPECT_EQ(f.substr(33), std::string("\x34\x12\0\0\x09\0", 6));
}
