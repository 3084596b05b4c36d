// The source map read back: the lookups the debuggers make, and every kind of map refused.
#include "kelmvm/srcmap.h"

#include <gtest/gtest.h>
#include <string>

using namespace kelm;

namespace {

// A program of a main file and an include file: a macro's expansion of two lines at 0005H,
// a DS at 000AH, and a range given twice at 0003H (the last emitted holds it).
const char sample[] = R"({
  "format": "kelm-map", "version": 1, "directory": "/tmp/p",
  "files": ["INTER.PRO", "PROG.ASM", "sub/CONSOLE.INC"],
  "image": {"name": "PROG.BIN", "size": 16, "start": 3},
  "ranges": [
    {"address": 0, "length": 3, "kind": "code", "bytes": "130100", "file": "PROG.ASM", "line": 4, "column": 13},
    {"address": 3, "length": 2, "kind": "data", "bytes": "4142", "file": "PROG.ASM", "line": 5, "column": 13},
    {"address": 3, "length": 1, "kind": "code", "bytes": "00", "file": "PROG.ASM", "line": 6, "column": 9},
    {"address": 5, "length": 3, "kind": "code", "bytes": "500000", "file": "PROG.ASM", "line": 9, "column": 9,
     "expansion": {"file": "PROG.ASM", "line": 9, "macro": "SHOW", "bodyline": 1}},
    {"address": 8, "length": 2, "kind": "code", "bytes": "1D00", "file": "PROG.ASM", "line": 9, "column": 9,
     "expansion": {"file": "PROG.ASM", "line": 9, "macro": "SHOW", "bodyline": 2}},
    {"address": 10, "length": 4, "kind": "space", "file": "PROG.ASM", "line": 11, "column": 12},
    {"address": 14, "length": 2, "kind": "code", "bytes": "5200", "file": "sub/CONSOLE.INC", "line": 3, "column": 1}
  ],
  "symbols": [
    {"name": "Start", "value": 3, "kind": "label", "relocatable": true, "file": "PROG.ASM", "line": 6},
    {"name": "DEBUG", "value": 1, "kind": "equ", "relocatable": false},
    {"name": "PUTC", "value": 0, "kind": "external", "relocatable": false}
  ]
})";

// Each test parses its own copy of the sample, so the pointers the lookups give point into that
// test's map and hold only while it lives. The check is an EXPECT because gtest's fatal ASSERT
// works only in functions that return void; after a failed parse the map is still returned.
Srcmap loaded() {
    Srcmap m;
    std::string why;
    EXPECT_EQ(parsemap(sample, &m, &why), 1) << why;
    return m;
}

// The ASSERTs on the three counts stop the test before a subscript could run past the end of a
// vector that came out short.
TEST(Srcmap, ReadsEveryField) {
    Srcmap m = loaded();
    EXPECT_EQ(m.version, 1);
    EXPECT_EQ(m.directory, "/tmp/p");
    ASSERT_EQ(m.files.size(), 3u);
    EXPECT_EQ(m.files[2], "sub/CONSOLE.INC");
    EXPECT_EQ(m.image, "PROG.BIN");
    EXPECT_EQ(m.size, 16u);
    EXPECT_EQ(m.start, 3u);
    ASSERT_EQ(m.ranges.size(), 7u);
    // The length is given because the last byte is zero: built from the literal alone, the string
    // would end at that zero and hold two bytes, not three.
    EXPECT_EQ(m.ranges[0].bytes, std::string("\x13\x01\x00", 3));
    EXPECT_EQ(m.ranges[1].kind, Maprange::Data);
    EXPECT_EQ(m.ranges[5].kind, Maprange::Space);
    // The DS range has no bytes field in the sample. It reads as an empty string, though its
    // length is 4.
    EXPECT_EQ(m.ranges[5].bytes, "");
    // Ranges 3 and 4 come from one call of SHOW and differ in bodyline, the line within the
    // macro's body; call holds the place of the call itself.
    EXPECT_EQ(m.ranges[4].expanded, 1);
    EXPECT_EQ(m.ranges[4].macro, "SHOW");
    EXPECT_EQ(m.ranges[4].bodyline, 2);
    EXPECT_EQ(m.ranges[4].call.line, 9);
    EXPECT_EQ(m.ranges[0].expanded, 0);
    EXPECT_EQ(m.ranges[0].at.column, 13);
    ASSERT_EQ(m.symbols.size(), 3u);
    EXPECT_EQ(m.symbols[0].kind, Mapsymbol::Label);
    EXPECT_TRUE(m.symbols[0].relocatable);
    // A symbol may come without a file and line, as DEBUG does; the empty file name marks that.
    EXPECT_EQ(m.symbols[1].file, "");
    EXPECT_EQ(m.symbols[2].kind, Mapsymbol::External);
}

// The range column is an index into m.ranges, in the order of the sample. Address 3 lies in ranges
// 1 and 2 and goes to the later one, while 4 lies in range 1 alone. The DS covers 10 to 13, and 16
// is one past the last range, 14 + 2.
TEST(Srcmap, FindsTheRangeOfAnAddress) {
    Srcmap m = loaded();
    struct {
        uint32_t a;
        int range;  // -1: none
    } cases[] = {
        {0,      0 },
        {2,      0 },
        {3,      2 },
        {4,      1 },
        {5,      3 },
        {9,      4 },
        {10,     5 },
        {13,     5 },
        {15,     6 },
        {16,     -1},
        {0xFFFF, -1},
    };
    for (auto &c : cases) {
        // Pointers are compared, not contents, so at() must give the element of m.ranges itself.
        const Maprange *r = m.at(c.a);
        if (c.range < 0)
            EXPECT_EQ(r, nullptr) << c.a;
        else
            EXPECT_EQ(r, &m.ranges[size_t(c.range)]) << c.a;
    }
    // Ranges 1 and 2 both begin at 3, and here the earlier one is given, where at(3) gives the
    // later. Address 4 is inside range 1 but begins none, hence the null.
    EXPECT_EQ(m.begins(3), &m.ranges[1]);
    EXPECT_EQ(m.begins(4), nullptr);
    EXPECT_EQ(m.begins(14), &m.ranges[6]);
}

TEST(Srcmap, FindsTheAddressesOfALine) {
    Srcmap m = loaded();
    // The braces make a list of one address, 0. The list of two further down needs its own
    // parentheses, since the preprocessor would split the macro's arguments at the comma.
    EXPECT_EQ(m.addresses("PROG.ASM", 4), std::vector<uint32_t>{0});
    // a call's line holds every line of its expansion
    EXPECT_EQ(m.addresses("PROG.ASM", 9), (std::vector<uint32_t>{5, 8}));
    // DS emits nothing to stop at
    EXPECT_TRUE(m.addresses("PROG.ASM", 11).empty());
    EXPECT_TRUE(m.addresses("PROG.ASM", 7).empty());
    EXPECT_EQ(m.addresses("sub/CONSOLE.INC", 3), std::vector<uint32_t>{14});
    // A line without code moves on to the next one in the same file that has some: from 7, past 8,
    // to the call at 9. A line with code, such as 4, stays where it is.
    EXPECT_EQ(m.codeline("PROG.ASM", 7), 9);
    EXPECT_EQ(m.codeline("PROG.ASM", 4), 4);
    EXPECT_EQ(m.codeline("PROG.ASM", 10), 0);
}

TEST(Srcmap, FindsFilesAndSymbolsByName) {
    Srcmap m = loaded();
    EXPECT_EQ(m.file("PROG.ASM"), 1);
    // Case does not matter in a file name, and a differing or absent directory does not prevent a
    // match on the last part of the path.
    EXPECT_EQ(m.file("prog.asm"), 1);
    EXPECT_EQ(m.file("console.inc"), 2);
    EXPECT_EQ(m.file("other/CONSOLE.INC"), 2);
    EXPECT_EQ(m.file("NONE.ASM"), -1);
    EXPECT_EQ(m.symbol("start"), &m.symbols[0]);
    // The second argument, when 1, asks for the exact case; without it start finds Start.
    EXPECT_EQ(m.symbol("start", 1), nullptr);
    EXPECT_EQ(m.symbol("Start", 1), &m.symbols[0]);
    EXPECT_EQ(m.symbol("NONE"), nullptr);
}

// A map with one field changed: the text of sample with from replaced by to.
std::string changed(const std::string &from, const std::string &to) {
    std::string s = sample;
    // Only the first match is replaced, which decides the entry that each case below breaks:
    // "relocatable": false} first occurs in DEBUG, so the message names symbol 1. If the text is
    // not found, the check fails and replace then throws std::out_of_range.
    size_t at = s.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return s.replace(at, from.size(), to);
}

// The messages are compared whole, so a change of wording in the parser must be made here too.
// Entries are counted from 0: file 2 is the third name. The size 18446744073709551615 is what -1
// becomes in 64 unsigned bits, and both are refused alike.
TEST(Srcmap, RefusesWhatIsNoMap) {
    struct {
        std::string text, why;
    } cases[] = {
        {"{",                                                                 "not JSON"},
        {                                              "[]",                                          "the map: no JSON object"          },
        {                         changed("\"kelm-map\"",                              "\"other\""),                                        "the map: \"format\" is not kelm-map"},
        {                       changed("\"version\": 1",                   "\"version\": 2"),
         "the map: version 2, this reader knows version 1"},
        {                                                   changed("\"version\": 1",                               "\"version\": \"1\""),                                         "the map: \"version\" is no integer"},
        {           changed("\"directory\": \"/tmp/p\",",                                ""),                                          "the map: \"directory\" is missing"},
        {                 changed("\"sub/CONSOLE.INC\"]",                                                "7]"),                                                          "file 2: no string"},
        {                         changed("\"size\": 16",                              "\"size\": -1"),                                        "the image: \"size\" is out of range"},
        {                         changed("\"size\": 16",                               "\"size\": 18446744073709551615"),
         "the image: \"size\" is out of range"},
        {                                                        changed("\"bytes\": \"130100\"",                    "\"bytes\": \"13010\""),
         "range 0: \"bytes\" has an odd number of digits"},
        {                                             changed("\"bytes\": \"130100\"",               "\"bytes\": \"1301\""),
         "range 0: \"bytes\" holds 2 bytes, \"length\" says 3"},
        {                                        changed("\"bytes\": \"130100\"", "\"bytes\": \"13010g\""),
         "range 0: \"bytes\" holds a character that is no hexadecimal digit"},
        {                          changed("\"bytes\": \"4142\", ",                                    ""),                                              "range 1: \"bytes\" is missing"},
        {                   changed("\"kind\": \"data\"",           "\"kind\": \"text\""),
         "range 1: \"kind\" is \"text\", no kind the format knows"},
        {                                              changed("\"line\": 4",                                "\"line\": 0"),                                          "range 0: \"line\" is out of range"},
        { changed("\"macro\": \"SHOW\", \"bodyline\": 1",                          "\"bodyline\": 1"),
         "range 3, expansion: \"macro\" is missing"},
        {                                                   changed("\"relocatable\": true",                           "\"relocatable\": 1"),
         "symbol 0: \"relocatable\" is no boolean"},
        {                                                  changed("\"relocatable\": false}",                       "\"relocatable\": false, \"line\": 3}"),
         "symbol 1: \"file\" and \"line\" go together"},
        {                                                  changed("\"name\": \"DEBUG\"",                                      "\"name\": \"\""),                                                "symbol 1: \"name\" is empty"},
        {                         changed("\"value\": 3",                              "\"value\": 2147483648"),                                        "symbol 0: \"value\" is out of range"},
    };
    for (auto &c : cases) {
        Srcmap m;
        std::string why;
        EXPECT_EQ(parsemap(c.text, &m, &why), 0) << c.why;
        EXPECT_EQ(why, c.why);
        // A refused map leaves no files or ranges behind, even when the error is in the symbols,
        // which the text gives last.
        EXPECT_TRUE(m.ranges.empty() && m.files.empty()) << c.why;
    }
}

TEST(Srcmap, NamesTheFileItCannotRead) {
    Srcmap m;
    std::string why;
    EXPECT_EQ(readmap("no-such-map.json", &m, &why), 0);
    // rfind from position 0 can match only at the start, so this tests a prefix; what follows the
    // last colon is left open.
    EXPECT_EQ(why.rfind("no-such-map.json: cannot open the file: ", 0), 0u) << why;
}

}  // namespace
