#include "driver/driver.h"
#include "kelmdump/kelmdump.h"
#include "profile/profile.h"
#include "state/state.h"
#include "support.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace kelm;

class kd : public Scratch {
  protected:
    void SetUp() override {
        Scratch::SetUp();
        dm = Dump();
        dm.outf = stdout;
    }
};

// A string literal with every byte, NUL bytes included.
#define RAW(s) std::string(s, sizeof(s) - 1)

// Bytes from a text of hexadecimal pairs separated by blanks.
static std::vector<uint8_t> bytes(const char *hex) {
    std::vector<uint8_t> b;
    for (const char *p = hex; *p;) {
        if (*p == ' ') {
            p++;
            continue;
        }
        b.push_back(uint8_t(std::strtoul(std::string(p, 2).c_str(), nullptr, 16)));
        p += 2;
    }
    return b;
}

// What f wrote into a memory stream, as text.
template <class F> static std::string capture(F f) {
    char *buf = nullptr;
    size_t len = 0;
    FILE *m = open_memstream(&buf, &len);
    f(m);
    std::fclose(m);
    std::string s(buf, len);
    std::free(buf);
    return s;
}

static Proscan scantext(const std::string &text) {
    writefile("P.PRO", text);
    FILE *f = std::fopen("P.PRO", "r");
    Proscan ps;
    scanpro(f, &ps);
    std::fclose(f);
    return ps;
}

// n entries NOP0, NOP1, ... each with its own opcode byte.
static std::string many(int n) {
    std::string s;
    for (int i = 0; i < n; i++)
        s += "OP" + std::to_string(i) + " " + std::to_string(i % 100) + " 1 0 \n";
    return s;
}

static const std::string loaderkin[] = {
    "",
    "; only a comment\n\n   \n",
    "NOP 00 01 00\n",
    "NOP 00 01 00 \n",
    "NOP 00 01 00 ; no operand\n",
    "NOP 00 01 00;x\n",
    "NOP 00 01 00 ",
    "NOP 00 01 00  ",
    "NOP 00 01 00 \r\nHALT 0 1 0 \r\n",
    "NOP\t00 01 00 \n",
    "HALT 0 1 0 \nNOP\t00 01 00 \nLDI 12 3 2 \n",
    "\tNOP 00 01 00 \n",
    "A 0X1F 1FH 1f \n",
    "B 123456789 000000000012 0 \n",
    "C Z G+ XY \n",
    "D 12345 FFFF 1FF00 \n",
    "\n   \n; c\n  ldi  12   03  02  ; load\n",
    "VERYLONGNAME 1 2 3 \nOK 4 5 6 \n",
    "NOP 0 1 0 \nNOP 1 1 0 \n",
    "A 1 1 0 \nB 2 1\nC 3 1 0 \n",
    "A 1 1 0 \nB\nC 3 1 0 \n",
    RAW("A 1 1 0 \nB 2\0 1 0 \nC 3 1 0 \n"),
    RAW("A 1 1 0 \nB 2 1 0 \0\nC 3 1 0 \n"),
    "X 1 1 0 \n" + std::string(300, ' ') + "Y 2 1 0 \nZ 3 1 0 \n",
    "X 1 1 0 " + std::string(250, ' ') + "\nZ 3 1 0 \n",
    "X 1 1 0 " + std::string(246, ' ') + "\nZ 3 1 0 \n",
    "X 1 1 0 " + std::string(245, ' ') + "\nZ 3 1 0 \n",
    "X 1 1 0 \rY 2 1 0 \n",
    many(254),
    many(255),
    many(256),
    many(300),
    many(255) + "BAD 1 1 1\n",
    many(200) + "BAD 1 1 1\n" + many(100),
    "\xC9\xC9 1 1 0 \nA:B 2 1 0 \nA,B 3 1 0 \n",
    "A 1 1 0 \r\nB 2 1 0\r\nC 3 1 0 \r\n",
    RAW("A 1 1 0 \r\nB 2\0 1 0 \r\nC 3 1 0 \r\n"),
    RAW("A 1 1 0 \r\nB 2 1 0 \0\r\nC 3 1 0 \r\n"),
    RAW("A 1 1 0 \0\r"),
    "A 1 1 0 \r",
    "A 1 1 0 \r\r\nB 2 1 0 \n",
    "X 1 1 0 " + std::string(245, ' ') + "\r\nZ 3 1 0 \n",
    "X 1 1 0 " + std::string(246, ' ') + "\r\nZ 3 1 0 \n",
    "X 1 1 0 " + std::string(244, ' ') + "\r\nZ 3 1 0 \n",
    "X 1 1 0 " + std::string(500, ' ') + "\r\nZ 3 1 0 \n",
};

// The analysis keeps exactly the entries that kelm's loader keeps, in every case.
TEST_F(kd, scan_agrees_with_loader) {
    for (const std::string &text : loaderkin) {
        writefile("INTER.PRO", text);
        load(aspro);
        std::string want = profiletables(aspro);
        int wantn = aspro.nb_mnemo;
        Proscan ps = scantext(text);
        Profile filled;
        fillpro(ps, &filled);
        EXPECT_EQ(filled.nb_mnemo, wantn) << text;
        EXPECT_EQ(profiletables(filled), want) << text;
        EXPECT_EQ(ps.nloaded, wantn + 1) << text;
    }
}

// Each problem by its line and the words that name it; a sound profile has none.
TEST_F(kd, check_diagnostics) {
    static const struct {
        std::string text;
        std::vector<std::pair<int, std::string>> want;
    } cases[] = {
        {"NOP 00 01 00 \nLDW 11 03 02 ; ok\n\n; c\nBR 48 83 02 \n", {}                                                                      },
        {"NOP 0 1 0 \nHALT 1 1 0\nX 2 1 0 \n",
         {{2, "the fourth field is not followed by a blank: loading stops here, and the 1 "
              "entry after it is not loaded"}}                                                                                              },
        {"NOP 0 1 0 \nHALT 1 1 0;c\n",                              {{2, "fourth field is not followed by a blank"}}                        },
        {"NOP 0 1\n",                                               {{1, "the line has 3 fields, not four"}}                                },
        {"NOP\nA 1 1 0 \n",                                         {{1, "the line has 1 field, not four"}}                                 },
        {"NOP\t00 01 00 \n",                                        {{1, "holds a tab"}, {1, "the line has 3 fields"}}                      },
        {"NOP 00\t01 00 \n",
         {{1, "opcode field \"00\\x0901\" holds a tab, which separates "
              "no fields: it is part of the field, read as 0"},
          {1, "the line has 3 fields"}}                                                                                                     },
        {"NOP 00 01 00\t; tab before the comment\n",
         {{1, "kinds field \"00\\x09\" holds a tab"},
          {1, "fourth field is not followed by a blank: loading stops here, and the 0 entries"}}                                            },
        {"A 0X1F 01 00 \n",
         {{1, "opcode field \"0X1F\" is not a hexadecimal number: it is "
              "read as 0"}}                                                                                                                 },
        {"A 1F 1 0 \n\nB 1FH 1 0 \n",                               {{3, "opcode field \"1FH\" is not a hexadecimal number"}}               },
        {"A 100000000 1 0 \n",                                      {{1, "more than 8 significant digits: it is read as 0"}}                },
        {"A 1 1 10000 \n",                                          {{1, "kinds field \"10000\" does not fit 16 bits: it is read as 0"}}    },
        {"A 123 1 0 \n",                                            {{1, "the opcode 123 is above FF: kelm writes only its low 8 bits, 23"}}},
        {"ABCDEFGHIJK 1 1 0 \n",                                    {{1, "longer than 10 characters"}}                                      },
        {"ABCDEFGHIJ 1 1 0 \n",                                     {}                                                                      },
        {"A:B 1 1 0 \nA,B 2 1 0 \n",                                {{1, "takes it for a label"}, {2, "from inside it"}}                    },
        {"LDW 11 04 02 \n",
         {{1, "LDW: the length 04 disagrees with the operand kinds 02, which "
              "need 3 bytes: pass 1 reserves 4 and pass 2 writes 3, so "
              "every later label moves"}}                                                                                                   },
        {"LDL 12 03 03 \n",
         {{1, "LDL: the length 03 disagrees with the operand kinds 03, which "
              "need 5 bytes: pass 1 reserves 3 and pass 2 writes 3"}}                                                                       },
        {"Z 12 00 00 \n",                                           {{1, "pass 1 reserves 16 and pass 2 writes 16"}}                        },
        {"WIDE 50 0A 80 \n",                                        {{1, "pass 1 reserves 10 and pass 2 writes 7"}}                         },
        {"NOP 0 1 0 \nX 1 1 0 \nnop 2 1 0 \n",                      {{3, "NOP is shadowed by the entry on line 1"}}                         },
        {"db 1 1 0 \n$line 2 1 0 \n",
         {{1, "the mnemonic DB hides the directive DB"}, {2, "hides the directive $LINE"}}                                                  },
        {"ENDM 1 1 0 \nMACRO 2 1 0 \n",                             {{1, "ENDM can never be used"}, {2, "MACRO can never"}}                 },
        {"NOP 0 1 0 \nHALT 1 1 0 ",
         {{2, "the fourth field is not followed by a blank"},
          {2, "the last line has no line end"}}                                                                                             },
        {"NOP 0 1 0 \n; end",                                       {{2, "the last line has no line end"}}                                  },
        {RAW("NOP 0 1 0 \nB 2\0 1 0 \n"),                           {{2, "NUL byte"}, {2, "the line has 1 field,"}}                         },
        {"X 1 1 0 " + std::string(246,                              ' ') + "\nZ 3 1 0 \n",                                                    {{1, "longer than 253"}}},
        {"X 1 1 0 " + std::string(245,                                                         ' ') + "\nZ 3 1 0 \n",                                                                                                      {}},
        {many(255),                                                       {}                         },
        {many(258),
         {{256, "this is entry 256: the loader reads at most 255 entries: this one "
                "and the 2 after it are ignored"}}                                               },
    };
    for (auto &c : cases) {
        Proscan ps = scantext(c.text);
        ASSERT_EQ(ps.diags.size(), c.want.size()) << c.text << "\n"
                                                  << testing::PrintToString(ps.diags);
        for (size_t k = 0; k < c.want.size(); k++) {
            EXPECT_EQ(ps.diagline[k], c.want[k].first) << c.text;
            EXPECT_NE(ps.diags[k].find(c.want[k].second), std::string::npos) << c.text << "\n"
                                                                             << ps.diags[k];
        }
    }
}

// The sizes of an entry in pass 1, in pass 2, and by its kinds.
TEST(kelmdump_sizes, passes) {
    static const struct {
        int data, form, p1, p2, kinds;
    } cases[] = {
        {0x01,   0x00, 1,  1,  1 },
        {0x03,   0x02, 3,  3,  3 },
        {0x83,   0x02, 3,  3,  3 },
        {0x04,   0x02, 4,  3,  3 },
        {0x02,   0x02, 2,  2,  3 },
        {0x03,   0x03, 3,  3,  5 },
        {0x05,   0x03, 5,  5,  5 },
        {0x0A,   0x80, 10, 7,  3 },
        {0x04,   0x09, 4,  4,  4 },
        {0x00,   0x00, 16, 16, 1 },
        {0x8000, 0x00, 16, 14, 1 },
        {0x10,   0xFF, 16, 16, 17},
        {0x11,   0x00, 1,  1,  1 },
        {0x103,  0x00, 3,  2,  1 },
    };
    for (auto &c : cases) {
        int16_t d = int16_t(c.data), f = int16_t(c.form);
        EXPECT_EQ(size1(d, f), c.p1) << c.data << " " << c.form;
        EXPECT_EQ(size2(d, f), c.p2) << c.data << " " << c.form;
        EXPECT_EQ(sizekinds(f), c.kinds) << c.data << " " << c.form;
    }
}

static const char machine[] = "NOP 00 01 00 \nLDW 11 03 02 \nLDL 12 05 03 \nLDR 19 04 09 \n"
                              "BR 48 83 02 \nSYS 02 02 01 \nNOP 13 01 00 \nBAD 40 04 02 \n"
                              "WIDE 50 0A 80 \nCUT 51 02 02 \nCUTR 52 82 02 \nHALF 53 03 03 \n"
                              "ZERO 54 00 00 \nSKIP 55 03 08 \nVERYLONGNAME 56 01 00 \n"
                              "A:B 57 01 00 \nENDM 58 01 00 \nlate 02 01 00 \nA,B 59 01 00 \n";

// Each instruction read as pass 2 wrote it; what no entry starts is data.
TEST_F(kd, decode_table) {
    static const struct {
        const char *bytes;
        uint32_t addr;
        size_t len;
        const char *text;
    } cases[] = {
        {"00",                   0,       1, "        NOP"                              },
        {"11 34 12",             0,       3, "        LDW     1234H"                    },
        {"11 FF 00",             0,       3, "        LDW     00FFH"                    },
        {"11 CD AB",             0,       3, "        LDW     0ABCDH"                   },
        {"12 78 56 34 12",       0,       5, "        LDL     12345678H"                },
        {"12 EF BE AD DE",       0,       5, "        LDL     0DEADBEEFH"               },
        {"19 01 27 00",          0,       4, "        LDR     01H, 0027H"               },
        {"02 FF",                0,       2, "        SYS     0FFH"                     },
        {"48 00 00",             0x100,   3, "        BR      0103H"                    },
        {"48 FD FF",             0x100,   3, "        BR      0100H"                    },
        {"48 F0 FF",             0,       3, "        BR      0FFF3H"                   },
        {"48 FF 7F",             0xFFF0,  3, "        BR      00017FF2H"                },
        {"48 00 80",             0x20000, 3, "        BR      00018003H"                },
        {"13",                   0,       0, ""                                         }, // shadowed by NOP
        {"40 34 12",             0,       3, "        BAD     1234H, 0"                 },
        {"50 00 00 00 00 00 00", 0,       7, "        WIDE    0, 0, 0, 0000H, 00000000H"},
        {"50 34 12 78 56 34 12", 0,       7, "        WIDE    0, 0, 0, 1234H, 12345678H"},
        {"51 7F",                0,       2, "        CUT     7FH"                      },
        {"52 05",                0x10,    2, "        CUTR    0018H"                    },
        {"53 34 12",             0,       3, "        HALF    1234H"                    },
        {"55 34 12",             0,       2, "        SKIP    0, 34H"                   },
        {"56",                   0,       0, ""                                         }, // too long a name
        {"57",                   0,       0, ""                                         }, // read as a label
        {"58",                   0,       0, ""                                         }, // a macro keyword
        {"59",                   0,       0, ""                                         }, // a comma ends a field
        {"02",                   0,       0, ""                                         }, // SYS lacks a byte
        {"11 34",                0,       0, ""                                         },
        {"FF",                   0,       0, ""                                         },
    };
    writefile("INTER.PRO", machine);
    load(dm.pro);
    mapops(dm.pro, &dm.optab);
    for (auto &c : cases) {
        std::vector<uint8_t> b = bytes(c.bytes);
        std::string text;
        EXPECT_EQ(decode(dm.optab, b.data(), b.size(), 0, c.addr, &text), c.len) << c.bytes;
        if (c.len) {
            EXPECT_EQ(text, c.text) << c.bytes;
        }
    }
    std::vector<uint8_t> z(16, 0);
    z[0] = 0x54;
    std::string text;
    EXPECT_EQ(decode(dm.optab, z.data(), z.size(), 0, 0, &text), 16u);
    EXPECT_EQ(text, "        ZERO    00000000H, 00000000H, 00000000H, 000000H");
}

TEST_F(kd, disasm_lines) {
    writefile("INTER.PRO", machine);
    load(dm.pro);
    std::vector<uint8_t> b = bytes("11 34 12 41 48 FC FF 00 02");
    std::string got = capture([&](FILE *f) { disasm(b.data(), b.size(), 0, f); });
    EXPECT_EQ(got, "        LDW     1234H           ; 0000  11 34 12\n"
                   "        DB      41H             ; 0003  41  'A'\n"
                   "        BR      0003H           ; 0004  48 FC FF\n"
                   "        NOP                     ; 0007  00\n"
                   "        DB      02H             ; 0008  02\n"
                   "        END\n");
    got = capture([&](FILE *f) { disasm(b.data(), 4, 0xFFFE, f); });
    EXPECT_EQ(got, "        LDW     1234H           ; 0000FFFE  11 34 12\n"
                   "        DB      41H             ; 00010001  41  'A'\n"
                   "        END\n");
}

// The dump's addresses take 8 digits only when the last byte's address needs more than 16 bits.
TEST(kelmdump_dump, address_width) {
    static const struct {
        uint32_t base;
        size_t n;
        int width;
    } cases[] = {
        {0,      0,       4},
        {0,      0x10000, 4},
        {0,      0x10001, 8},
        {0xFFFF, 1,       4},
        {0xFFFF, 2,       8},
    };
    for (const auto &c : cases)
        EXPECT_EQ(addrwidth(c.base, c.n), c.width) << std::hex << c.base << " " << c.n;
}

// The parts of an object file, found by position, and what a damaged one lacks.
TEST(kelmdump_object, parts) {
    static const struct {
        const char *raw;
        size_t codelen;
        int hasstart, recs;
        size_t stray;
        const char *warning;  // a piece of the one warning, or "" for none
    } cases[] = {
        {"08 50 52 4F 47 03 00 00 00 12 34 56 00 00",                                     3, 1, 0, 0, ""                                                 },
        {"08 50 52 4F 47 00 00 00 00 00 00",                                              0, 1, 0, 0, ""                                                 },
        {"08 50 52 4F 47 00 00 00 00 04 01 0C 4C 4F 4E 47 4E 41 4D 45 04 01 05 41 03 01", 0, 1, 2,
         0,                                                                                           ""                                                 },
        {"",                                                                              0, 0, 0, 0, "the file is empty"                                },
        {"03 41 42 43 44",                                                                0, 0, 0, 0, "the header length 3 is below 4"                   },
        {"08 50 52 4F",                                                                   0, 0, 0, 0, "the file ends within its header: 4 of its 9 bytes"},
        {"08 50 52 4F 47 05 00 00 00 12 34",                                              2, 0, 0, 0, "5 code bytes, only 2 present"                     },
        {"08 50 52 4F 47 01 00 00 00 12 34",                                              1, 0, 0, 1, "ends 1 byte after its code"                       },
        {"08 50 52 4F 47 01 00 00 00 12",                                                 1, 0, 0, 0, "ends 0 bytes after its code"                      },
        {"04 FF FF FF FF 00 00",                                                          0, 1, 0, 0, "the image size -1 is negative"                    },
        {"04 00 00 00 00 01 00 02 00 00",                                                 0, 1, 0, 3, "has the length byte 2, below 4"                   },
        {"04 00 00 00 00 01 00 09 41 00 00",                                              0, 1, 0, 4, "runs past the start address"                      },
        {"04 00 00 00 00 01 00 00 00",                                                    0, 1, 0, 2, "2 stray bytes"                                    },
    };
    for (auto &c : cases) {
        Input in;
        in.raw = bytes(c.raw);
        in.isobj = 1;
        parseobj(&in);
        EXPECT_EQ(in.codelen, c.codelen) << c.raw;
        EXPECT_EQ(in.hasstart, c.hasstart) << c.raw;
        EXPECT_EQ(in.recs.size(), size_t(c.recs)) << c.raw;
        EXPECT_EQ(in.straylen, c.stray) << c.raw;
        if (!*c.warning) {
            EXPECT_TRUE(in.warns.empty()) << c.raw << ": " << in.warns[0];
            continue;
        }
        ASSERT_EQ(in.warns.size(), 1u) << c.raw;
        EXPECT_NE(in.warns[0].find(c.warning), std::string::npos) << in.warns[0];
    }
}

TEST(kelmdump_object, records) {
    Input in;
    in.raw = bytes("08 50 52 4F 47 01 00 00 00 AA 04 01 0C 4C 4F 4E 47 4E 41 4D 45 34 12 "
                   "06 5C 07 03 01");
    in.isobj = 1;
    parseobj(&in);
    ASSERT_EQ(in.recs.size(), 2u);
    EXPECT_EQ(in.name, "PROG");
    EXPECT_EQ(in.size, 1);
    EXPECT_EQ(in.codeat, 9u);
    EXPECT_EQ(in.recs[0].value, 0x0104);
    EXPECT_EQ(in.recs[0].name, "LONGNAME");
    EXPECT_EQ(in.recs[0].at, 10u);
    EXPECT_EQ(in.recs[1].value, 0x1234);
    EXPECT_EQ(printable(in.recs[1].name), "\\x5C\\x07");
    EXPECT_EQ(in.start, 0x0103);
}

// Checksums computed apart from the writer, by the rules of each format.
TEST(kelmdump_hex, intel) {
    std::vector<uint8_t> b = bytes("12 34 56");
    EXPECT_EQ(capture([&](FILE *f) { ihex(b.data(), b.size(), 0, f); }),
              ":0300000012345661\n:00000001FF\n");
    EXPECT_EQ(capture([&](FILE *f) { ihex(b.data(), 0, 0, f); }), ":00000001FF\n");
    std::vector<uint8_t> c = bytes("AA BB CC");
    EXPECT_EQ(capture([&](FILE *f) { ihex(c.data(), c.size(), 0xFFFE, f); }),
              ":02FFFE00AABB9C\n:020000040001F9\n:01000000CC33\n:00000001FF\n");
    std::vector<uint8_t> d(33, 0);
    std::string got = capture([&](FILE *f) { ihex(d.data(), d.size(), 0, f); });
    EXPECT_EQ(got, ":10000000" + std::string(32, '0') +
                       "F0\n"
                       ":10001000" +
                       std::string(32, '0') +
                       "E0\n"
                       ":0100200000DF\n:00000001FF\n");
}

TEST(kelmdump_hex, srecord) {
    std::vector<uint8_t> b = bytes("12 34 56");
    EXPECT_EQ(capture([&](FILE *f) { srec(b.data(), b.size(), 0x100, 0x102, "PROG", f); }),
              "S007000050524F47C0\nS10601001234565C\nS9030102F9\n");
    std::vector<uint8_t> c = bytes("FF");
    EXPECT_EQ(capture([&](FILE *f) { srec(c.data(), 1, 0x123456, 0x123456, "", f); }),
              "S0030000FC\nS205123456FF5F\nS8041234565F\n");
    std::vector<uint8_t> d = bytes("01 02");
    EXPECT_EQ(capture([&](FILE *f) { srec(d.data(), 2, 0x12345678, 0x12345678, "", f); }),
              "S0030000FC\nS307123456780102E1\nS70512345678E6\n");
    // 16-bit addresses reach FFFFH exactly; one byte more needs 24 bits
    EXPECT_EQ(capture([&](FILE *f) { srec(d.data(), 2, 0xFFFE, 0, "", f); }),
              "S0030000FC\nS105FFFE0102FA\nS9030000FC\n");
    EXPECT_EQ(capture([&](FILE *f) { srec(d.data(), 2, 0xFFFF, 0, "", f); }),
              "S0030000FC\nS20600FFFF0102F8\nS804000000FB\n");
    EXPECT_EQ(capture([&](FILE *f) { srec(d.data(), 0, 0, 0xFFFF, "", f); }),
              "S0030000FC\nS903FFFFFE\n");
    // the start address alone can widen the records
    EXPECT_EQ(capture([&](FILE *f) { srec(d.data(), 0, 0, 0x123456, "", f); }),
              "S0030000FC\nS8041234565F\n");
}

// What the command line sets, and the status a faulty one ends with.
// Reads the command line "kelmdump args" into dm; the status of the usage error it ends
// with, or -1 when it is read. What it writes on stderr goes to *err.
static int parseargs(const std::vector<const char *> &args, std::string *err) {
    std::vector<char *> argv = {const_cast<char *>("kelmdump")};
    for (const char *a : args)
        argv.push_back(const_cast<char *>(a));
    dm = Dump();
    int status = -1;
    testing::internal::CaptureStderr();
    try {
        dumpopts(int(argv.size()), argv.data());
    } catch (const Fatal &f) {
        status = f.status;
    }
    *err = testing::internal::GetCapturedStderr();
    return status;
}

TEST_F(kd, options) {
    static const struct {
        std::vector<const char *> args;
        int status, mode, kind;
        uint32_t base;
        const char *file, *profile, *out;
    } cases[] = {
        {{"X.OBJ"},                      -1, m_none,   k_auto, 0,          "X.OBJ", nullptr, nullptr},
        {{"-d", "X.BIN"},                -1, m_disasm, k_auto, 0,          "X.BIN", nullptr, nullptr},
        {{"X.BIN", "--disassemble"},     -1, m_disasm, k_auto, 0,          "X.BIN", nullptr, nullptr},
        {{"--disas", "X"},               -1, m_disasm, k_auto, 0,          "X",     nullptr, nullptr},
        {{"--d", "X"},                   2,  0,        0,      0,          nullptr, nullptr, nullptr},
        {{"-dpP.PRO", "X"},              -1, m_disasm, k_auto, 0,          "X",     "P.PRO", nullptr},
        {{"-dp", "P.PRO", "X"},          -1, m_disasm, k_auto, 0,          "X",     "P.PRO", nullptr},
        {{"--profile=P.PRO", "X"},       -1, m_none,   k_auto, 0,          "X",     "P.PRO", nullptr},
        {{"-x", "-b", "0x1000", "X"},    -1, m_ihex,   k_auto, 0x1000,     "X",     nullptr, nullptr},
        {{"-s", "--base=1000H", "X"},    -1, m_srec,   k_auto, 0x1000,     "X",     nullptr, nullptr},
        {{"-b4096", "X"},                -1, m_none,   k_auto, 4096,       "X",     nullptr, nullptr},
        {{"-b", "0FFFFFFFFH", "X"},      -1, m_none,   k_auto, 0xFFFFFFFF, "X",     nullptr, nullptr},
        {{"-b", "100000000H", "X"},      2,  0,        0,      0,          nullptr, nullptr, nullptr},
        {{"-b", "12AB", "X"},            2,  0,        0,      0,          nullptr, nullptr, nullptr},
        {{"-b", "1000h", "X"},           -1, m_none,   k_auto, 0x1000,     "X",     nullptr, nullptr},
        {{"-b", "1A", "X"},              2,  0,        0,      0,          nullptr, nullptr, nullptr},
        {{"-b", "H", "X"},               2,  0,        0,      0,          nullptr, nullptr, nullptr},
        {{"-b", "0x", "X"},              2,  0,        0,      0,          nullptr, nullptr, nullptr},
        {{"-t", "OBJ", "X"},             -1, m_none,   k_obj,  0,          "X",     nullptr, nullptr},
        {{"--type=bin", "X"},            -1, m_none,   k_bin,  0,          "X",     nullptr, nullptr},
        {{"-t", "hex", "X"},             2,  0,        0,      0,          nullptr, nullptr, nullptr},
        {{"-o", "OUT", "X"},             -1, m_none,   k_auto, 0,          "X",     nullptr, "OUT"  },
        {{"--", "-X"},                   -1, m_none,   k_auto, 0,          "-X",    nullptr, nullptr},
        {{"-"},                          -1, m_none,   k_auto, 0,          "-",     nullptr, nullptr},
        {{"-c"},                         -1, m_check,  k_auto, 0,          nullptr, nullptr, nullptr},
        {{"-c", "P.PRO"},                -1, m_check,  k_auto, 0,          "P.PRO", nullptr, nullptr},
        {{"-c", "-p", "P.PRO"},          -1, m_check,  k_auto, 0,          "P.PRO", "P.PRO", nullptr},
        {{"-c", "-p", "P.PRO", "Q.PRO"}, 2,  0,        0,      0,          nullptr, nullptr, nullptr},
        {{"-c", "A", "B"},               2,  0,        0,      0,          nullptr, nullptr, nullptr},
        {{},                             2,  0,        0,      0,          nullptr, nullptr, nullptr},
        {{"A", "B"},                     2,  0,        0,      0,          nullptr, nullptr, nullptr},
        {{"-d", "-x", "X"},              2,  0,        0,      0,          nullptr, nullptr, nullptr},
        {{"-d", "-d", "X"},              -1, m_disasm, k_auto, 0,          "X",     nullptr, nullptr},
        {{"-z", "X"},                    2,  0,        0,      0,          nullptr, nullptr, nullptr},
        {{"--bogus", "X"},               2,  0,        0,      0,          nullptr, nullptr, nullptr},
        {{"--help=1"},                   2,  0,        0,      0,          nullptr, nullptr, nullptr},
        {{"X", "-p"},                    2,  0,        0,      0,          nullptr, nullptr, nullptr},
        {{"X", "--output"},              2,  0,        0,      0,          nullptr, nullptr, nullptr},
        {{"--prof", "P.PRO", "X"},       -1, m_none,   k_auto, 0,          "X",     "P.PRO", nullptr},
        {{"--o=OUT", "--ty=obj", "X"},   -1, m_none,   k_obj,  0,          "X",     nullptr, "OUT"  },
        {{"X", "-d", "-pP.PRO"},         -1, m_disasm, k_auto, 0,          "X",     "P.PRO", nullptr},
        {{"-o", "-OUT", "X"},            -1, m_none,   k_auto, 0,          "X",     nullptr, "-OUT" },
        {{"--output", "--", "X"},        -1, m_none,   k_auto, 0,          "X",     nullptr, "--"   },
        {{"-p", "-d", "X"},              -1, m_none,   k_auto, 0,          "X",     "-d",    nullptr},
        {{"--output=", "X"},             2,  m_none,   k_auto, 0,          "X",     nullptr, ""     },
        {{"-xb", "10", "X"},             -1, m_ihex,   k_auto, 10,         "X",     nullptr, nullptr},
        {{"-d", "--", "-x"},             -1, m_disasm, k_auto, 0,          "-x",    nullptr, nullptr},
        {{"--", "-"},                    -1, m_none,   k_auto, 0,          "-",     nullptr, nullptr},
        {{"-", "-d"},                    -1, m_disasm, k_auto, 0,          "-",     nullptr, nullptr},
        {{"-c", "--", "--", "-p"},       2,  0,        0,      0,          nullptr, nullptr, nullptr},
        {{"X", "--", "Y"},               2,  0,        0,      0,          nullptr, nullptr, nullptr},
        {{"X", "--"},                    -1, m_none,   k_auto, 0,          "X",     nullptr, nullptr},
        {{"--dump=1", "X"},              2,  0,        0,      0,          nullptr, nullptr, nullptr},
        {{"-dz", "X"},                   2,  0,        0,      0,          nullptr, nullptr, nullptr},
    };
    for (auto &c : cases) {
        std::string err;
        int status = parseargs(c.args, &err);
        std::string what = testing::PrintToString(c.args);
        EXPECT_EQ(status, c.status) << what;
        if (status != -1) continue;
        EXPECT_EQ(dm.mode, c.mode) << what;
        EXPECT_EQ(dm.kind, c.kind) << what;
        EXPECT_EQ(dm.base, c.base) << what;
        EXPECT_STREQ(dm.file, c.file) << what;
        EXPECT_STREQ(dm.profile, c.profile) << what;
        EXPECT_STREQ(dm.out, c.out) << what;
    }
}

// Each usage error that the option parser finds, in getopt's usual wording.
TEST_F(kd, option_errors) {
    static const struct {
        std::vector<const char *> args;
        const char *msg;
    } cases[] = {
        {{"-z", "X"},        "invalid option -- 'z'"                                             },
        {{"-dz", "X"},       "invalid option -- 'z'"                                             },
        {{"-zd", "X"},       "invalid option -- 'z'"                                             },
        {{"X", "-b"},        "option requires an argument -- 'b'"                                },
        {{"X", "-db"},       "option requires an argument -- 'b'"                                },
        {{"--hexdump", "X"}, "unrecognized option '--hexdump'"                                   },
        {{"--hex=1", "X"},   "unrecognized option '--hex'"                                       },
        {{"--d", "X"},       "option '--d' is ambiguous; possibilities: '--dump' '--disassemble'"},
        {{"--d=1", "X"},     "option '--d' is ambiguous; possibilities: '--dump' '--disassemble'"},
        {{"X", "--out"},     "option '--output' requires an argument"                            },
        {{"X", "--output"},  "option '--output' requires an argument"                            },
        {{"--help=1"},       "option '--help' doesn't allow an argument"                         },
        {{"--ver=", "X"},    "option '--version' doesn't allow an argument"                      },
        {{"-d", "-x", "X"},  "only one of -D, -d, -x, -s and -c may be given"                    },
        {{"X", "--", "-d"},  "more than one file: '-d'"                                          },
    };
    for (auto &c : cases) {
        std::string err;
        int status = parseargs(c.args, &err);
        std::string what = testing::PrintToString(c.args);
        EXPECT_EQ(status, 2) << what;
        EXPECT_EQ(err, std::string("kelmdump: ") + c.msg +
                           "\nTry 'kelmdump --help' for more information.\n")
            << what;
    }
}

// A parse that a usage error cut short in the middle of a group of short options leaves
// nothing behind for the next one: the rest of that group is not read as options.
TEST_F(kd, parses_again) {
    char a0[] = "kelmdump", a1[] = "-zd", a2[] = "-zb", a3[] = "X";
    char *bad[] = {a0, a1, a3}, *bad2[] = {a0, a2, a3}, *good[] = {a0, a3};
    for (char **first : {bad, bad2}) {
        dm = Dump();
        testing::internal::CaptureStderr();
        EXPECT_THROW(dumpopts(3, first), Fatal);
        testing::internal::GetCapturedStderr();
        dm = Dump();
        EXPECT_NO_THROW(dumpopts(2, good)) << first[1];
        EXPECT_EQ(dm.mode, m_none) << first[1];
        EXPECT_STREQ(dm.file, "X") << first[1];
    }
}

// Options and operands mix even where the environment asks getopt for POSIX order, and the
// caller's argv is read in place, not permuted.
TEST_F(kd, options_any_order) {
    char a0[] = "kelmdump", a1[] = "X", a2[] = "-d", a3[] = "--", a4[] = "-x";
    char *argv[] = {a0, a1, a2, a3, a4}, *first = a1;
    for (int posix : {0, 1}) {
        if (posix) setenv("POSIXLY_CORRECT", "1", 1);
        dm = Dump();
        testing::internal::CaptureStderr();
        int status = -1;
        try {
            dumpopts(5, argv);
        } catch (const Fatal &f) {
            status = f.status;
        }
        std::string err = testing::internal::GetCapturedStderr();
        unsetenv("POSIXLY_CORRECT");
        EXPECT_EQ(status, 2) << posix;
        EXPECT_EQ(err, "kelmdump: more than one file: '-x'\n"
                       "Try 'kelmdump --help' for more information.\n")
            << posix;
        EXPECT_EQ(dm.mode, m_disasm) << posix;
        EXPECT_EQ(argv[1], first) << posix;
    }
}

// A whole run can follow another in the same process.
TEST_F(kd, runs_again) {
    writefile("INTER.PRO", machine);
    writefile("X.BIN", std::string("\x11\x34\x12", 3));
    char a0[] = "kelmdump", a1[] = "-o", a2[] = "OUT.ASM", a3[] = "X.BIN";
    char *argv[] = {a0, a1, a2, a3};
    EXPECT_EQ(dumprun(4, argv), 0);
    std::string first = readfile("OUT.ASM");
    EXPECT_NE(first.find("LDW     1234H"), std::string::npos) << first;
    EXPECT_EQ(dumprun(4, argv), 0);
    EXPECT_EQ(readfile("OUT.ASM"), first);
    char b3[] = "MISSING.BIN";
    char *argv2[] = {a0, a1, a2, b3};
    EXPECT_EQ(dumprun(4, argv2), 1);
}

// What -f, -w and -e set, and the command lines they make a usage error of.
TEST_F(kd, format_options) {
    static const struct {
        std::vector<const char *> args;
        int status, mode, width, endian;
    } cases[] = {
        {{"-f", "vmem", "X"},                         -1, m_vmem,    0,  0},
        {{"--format=MIF", "X"},                       -1, m_mif,     0,  0},
        {{"-fcoe", "-w", "16", "X"},                  -1, m_coe,     16, 0},
        {{"-f", "logisim", "--width=32", "X"},        -1, m_logisim, 32, 0},
        {{"-f", "c", "-w8", "--endian=big", "X"},     -1, m_carray,  8,  2},
        {{"-f", "c", "-e", "Little", "X"},            -1, m_carray,  0,  1},
        {{"--endian", "big", "--form", "vmem", "X"},  -1, m_vmem,    0,  2},
        {{"-f", "ihex", "X"},                         -1, m_ihex,    0,  0},
        {{"-f", "srec", "X"},                         -1, m_srec,    0,  0},
        {{"-x", "-f", "ihex", "X"},                   -1, m_ihex,    0,  0},
        {{"-f", "srec", "-s", "X"},                   -1, m_srec,    0,  0},
        {{"-f", "vmem", "-f", "VMEM", "X"},           -1, m_vmem,    0,  0},
        {{"-f", "vmem", "-w", "16", "-w", "32", "X"}, -1, m_vmem,    32, 0},
        {{"-f", "hex", "X"},                          2,  0,         0,  0},
        {{"-f", "", "X"},                             2,  0,         0,  0},
        {{"-f", "vmem", "-w", "64", "X"},             2,  0,         0,  0},
        {{"-f", "vmem", "-w", "016", "X"},            2,  0,         0,  0},
        {{"-f", "vmem", "-w", "", "X"},               2,  0,         0,  0},
        {{"-f", "vmem", "-e", "pdp", "X"},            2,  0,         0,  0},
        {{"-f", "ihex", "-w", "8", "X"},              2,  0,         0,  0},
        {{"-s", "-e", "little", "X"},                 2,  0,         0,  0},
        {{"-w", "16", "X"},                           2,  0,         0,  0},
        {{"-d", "-e", "big", "X"},                    2,  0,         0,  0},
        {{"-f", "vmem", "-x", "X"},                   2,  0,         0,  0},
        {{"-f", "vmem", "-f", "coe", "X"},            2,  0,         0,  0},
        {{"-c", "-f", "c"},                           2,  0,         0,  0},
        {{"-f", "c", "-n", "rom", "X"},               -1, m_carray,  0,  0},
        {{"-f", "c", "-n", "9rom", "X"},              2,  0,         0,  0},
        {{"-f", "c", "-n", "static", "X"},            2,  0,         0,  0},
        {{"-f", "c", "-n", "a-b", "X"},               2,  0,         0,  0},
        {{"-f", "c", "-n", "", "X"},                  2,  0,         0,  0},
        {{"-f", "c", "-n", "uint8_t", "X"},           2,  0,         0,  0},
        {{"-f", "c", "-n", "_rom", "X"},              2,  0,         0,  0},
        {{"-f", "c", "-n", "NULL", "X"},              2,  0,         0,  0},
        {{"-f", "vmem", "-n", "9 any text", "X"},     -1, m_vmem,    0,  0},
    };
    for (auto &c : cases) {
        std::string err;
        int status = parseargs(c.args, &err);
        std::string what = testing::PrintToString(c.args);
        EXPECT_EQ(status, c.status) << what;
        if (status != -1) continue;
        EXPECT_EQ(dm.mode, c.mode) << what;
        EXPECT_EQ(dm.width, c.width) << what;
        EXPECT_EQ(dm.endian, c.endian) << what;
    }
}

// The words of the code in each width and order, the last one padded with zero bytes.
TEST(kelmdump_words, wordat) {
    std::vector<uint8_t> b = bytes("01 02 03 04 05");
    static const struct {
        int bytes, big;
        size_t n;
        std::vector<uint32_t> want;
    } cases[] = {
        {1, 0, 5, {0x01, 0x02, 0x03, 0x04, 0x05}},
        {1, 1, 5, {0x01, 0x02, 0x03, 0x04, 0x05}},
        {2, 0, 5, {0x0201, 0x0403, 0x0005}      },
        {2, 1, 5, {0x0102, 0x0304, 0x0500}      },
        {4, 0, 5, {0x04030201, 0x00000005}      },
        {4, 1, 5, {0x01020304, 0x05000000}      },
        {4, 1, 3, {0x01020300}                  },
        {2, 0, 0, {}                            },
    };
    for (auto &c : cases) {
        Wordimg w;
        w.b = b.data(), w.n = c.n, w.bytes = c.bytes, w.big = c.big;
        std::vector<uint32_t> got;
        for (size_t i = 0; i < nwords(w); i++)
            got.push_back(wordat(w, i));
        EXPECT_EQ(got, c.want) << c.bytes << " " << c.big << " " << c.n;
    }
}

// COE and Logisim take 24 address bits: 2^24 words from word 0, and not one more.
TEST(kelmdump_words, depth_limit) {
    std::vector<uint8_t> b = bytes("01 02 03 04 05 06 07 08");
    static const struct {
        int bytes;
        uint32_t base;
        size_t n;
        bool fits;
    } cases[] = {
        {1, 0xFFFFFF,  1, true },
        {1, 0xFFFFFF,  2, false},
        {1, 0x1000000, 1, false},
        {2, 0x1FFFFFE, 2, true },
        {2, 0x1FFFFFE, 3, false},
        {4, 0x3FFFFFC, 4, true },
        {4, 0x3FFFFFC, 5, false},
    };
    for (auto &c : cases)
        for (int mode : {m_coe, m_logisim}) {
            Wordimg w;
            w.b = b.data(), w.n = c.n, w.bytes = c.bytes, w.base = c.base;
            int status = -1;
            testing::internal::CaptureStderr();
            try {
                checkwords(w, mode);
            } catch (const Fatal &f) {
                status = f.status;
            }
            std::string err = testing::internal::GetCapturedStderr();
            EXPECT_EQ(status, c.fits ? -1 : 2) << std::hex << c.base << " " << c.n << " " << err;
        }
}

// The C array's name made from a file name; one that clashes with C is changed, with a note.
TEST(kelmdump_words, cnameof) {
    static const struct {
        const char *fn, *name, *note;
    } cases[] = {
        {"HELLO.BIN",          "HELLO",     ""                                                                   },
        {"dir/rom.v2.bin",     "rom",       ""                                                                   },
        {"a\\b\\boot-rom.bin", "boot_rom",  ""                                                                   },
        {"1ST.BIN",            "img_1ST",   ""                                                                   },
        {"x y.bin",            "x_y",       ""                                                                   },
        {"int.bin",            "int_",      "the array is named int_: int is a C keyword"                        },
        {".BIN",               "img_BIN",   "the array is named img_BIN: _BIN is reserved in C: it begins with _"},
        {"\xC3\xA9.bin",       "img__",
         "the array is named img__: __ is reserved in C: it begins with _"                                       },
        {"_Bool",              "img_Bool",  "the array is named img_Bool: _Bool is a C keyword"                  },
        {"uint8_t.BIN",        "uint8_t_",  "the array is named uint8_t_: uint8_t is a name of <stdint.h>"       },
        {"int32_t.BIN",        "int32_t_",  "the array is named int32_t_: int32_t is a name of <stdint.h>"       },
        {"INT8_MAX.BIN",       "INT8_MAX_",
         "the array is named INT8_MAX_: INT8_MAX is a name of <stdint.h>"                                        },
        {"NULL.BIN",           "NULL_",     "the array is named NULL_: NULL is a name of <stddef.h>"             },
        {"size_t.BIN",         "size_t_",   "the array is named size_t_: size_t is a name of <stddef.h>"         },
        {"/dev/stdin",         "stdin_",    "the array is named stdin_: stdin is a name of <stdio.h>"            },
        {"FILE.BIN",           "FILE_",     "the array is named FILE_: FILE is a name of <stdio.h>"              },
        {"printf.bin",         "printf_",   "the array is named printf_: printf is a name of <stdio.h>"          },
        {"uint8.bin",          "uint8",     ""                                                                   },
        {"File.bin",           "File",      ""                                                                   },
    };
    for (auto &c : cases) {
        std::string note;
        EXPECT_EQ(cnameof(c.fn, &note), c.name) << c.fn;
        EXPECT_EQ(note, c.note) << c.fn;
        EXPECT_TRUE(cname(cnameof(c.fn))) << c.fn;
    }
}

// Why -n cannot name the array, in words that say what the name is.
TEST(kelmdump_words, cbadname) {
    static const struct {
        const char *name, *why;
    } cases[] = {
        {"rom",     ""                                                             },
        {"int",     "it is a C keyword"                                            },
        {"2nd",     "it is no C identifier (letters, digits and _, no digit first)"},
        {"a-b",     "it is no C identifier (letters, digits and _, no digit first)"},
        {"",        "it is no C identifier (letters, digits and _, no digit first)"},
        {"_rom",    "it is reserved in C: it begins with _"                        },
        {"uint8_t", "it is a name of <stdint.h>"                                   },
        {"NULL",    "it is a name of <stddef.h>"                                   },
        {"stdout",  "it is a name of <stdio.h>"                                    },
    };
    for (auto &c : cases)
        EXPECT_EQ(cbadname(c.name), c.why) << c.name;
}

// Each word format's text for one small image, 16-bit big-endian words at 4.
TEST(kelmdump_words, texts) {
    std::vector<uint8_t> b = bytes("12 34 56");
    Wordimg w;
    w.b = b.data(), w.n = 3, w.bytes = 2, w.big = 1, w.base = 4, w.src = "P.BIN", w.name = "P";
    const char *head = "P.BIN: 3 bytes at 0004H, 2 16-bit words, big-endian";
    EXPECT_EQ(capture([&](FILE *f) { vmem(w, f); }),
              std::string("// ") + head + "\n@2\n1234 5600\n");
    EXPECT_EQ(capture([&](FILE *f) { mif(w, f); }),
              std::string("-- ") + head +
                  "\nDEPTH=4;\nWIDTH=16;\nADDRESS_RADIX=HEX;\nDATA_RADIX=HEX;\nCONTENT BEGIN\n"
                  "    [0..1] : 0000;\n    2 : 1234;\n    3 : 5600;\nEND;\n");
    EXPECT_EQ(capture([&](FILE *f) { coe(w, f); }),
              std::string("; ") + head +
                  "\nmemory_initialization_radix=16;\nmemory_initialization_vector=\n"
                  "0000, 0000, 1234, 5600;\n");
    EXPECT_EQ(capture([&](FILE *f) { logisim(w, f); }), "v2.0 raw\n0000 0000 1234 5600\n");
    EXPECT_EQ(capture([&](FILE *f) { carray(w, f); }),
              std::string("/* ") + head +
                  " */\n#include <stdint.h>\n\n#define P_LEN 2 /* words in P */\n"
                  "#define P_BASE 0x4U /* byte address of P[0] */\n\n"
                  "static const uint16_t P[2] = {\n    0x1234, 0x5600,\n};\n");
    // four equal words are one run, three are not
    std::vector<uint8_t> r = bytes("07 07 07 09 09 09 09 01");
    Wordimg v;
    v.b = r.data(), v.n = r.size();
    EXPECT_EQ(capture([&](FILE *f) { logisim(v, f); }), "v2.0 raw\n07 07 07 4*09 01\n");
    v.base = 4;
    EXPECT_EQ(capture([&](FILE *f) { logisim(v, f); }), "v2.0 raw\n4*00 07 07 07 4*09 01\n");
}
