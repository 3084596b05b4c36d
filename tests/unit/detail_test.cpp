// The library's request for the run's detail: the ranges each statement emitted and the
// symbols, as the source map gives them.
#include "kelm/kelm.h"
#include "support.h"

#include <string>

using namespace kelm;

class detail : public Scratch {};

// The bytes expected below show how the first two columns are used: LDI has opcode 12H and takes 3
// bytes, HALT has opcode 0 and takes 1. LDI 1234H gives 12 34 12, its operand low byte first.
static const char profile[] = "LDI 12 03 02 ; word\nHALT 00 01 00 ; none\n";

static kelm::Result assemble(std::vector<std::string> args, bool detail) {
    kelm::Request q;
    q.args = std::move(args);
    q.detail = detail;
    return kelm::assemble(q);
}

TEST_F(detail, detail_gives_every_range_and_symbol) {
    writefile("INTER.PRO", profile);
    writefile("INC.ASM", "        HALT\n        END\n");
    // The addresses follow from the lengths: LDI at 0, the included HALT at 3, the 2 reserved
    // bytes at 4, the macro's two LDIs at 6 and 9, the DW at 12, 14 bytes in all. The END in
    // INC.ASM ends just the include, as GAP and what follows it are still assembled.
    writefile("PROG.ASM", "TWICE   MACRO\n        LDI ?1\n        LDI ?1\n        ENDM\n"
                          "START:  LDI 1234H\n        INCLUDE inc.asm\nGAP:    DS 2\n"
                          "        TWICE START\nK       EQU 5\n        DW START\n        END\n");
    kelm::Result r = assemble({"-Q", "prog"}, true);
    ASSERT_EQ(r.status, 0) << r.err;
    struct {
        uint32_t address, length;
        kelm::Range::Kind kind;
        std::string bytes, file;
        int line, column;
        std::string macro;
        int bodyline;
    } want[] = {
        {0,  3,                 kelm::Range::Code,          std::string("\x12\x34\x12", 3),         "PROG.ASM", 5,  13,      "", 0},
        {3,  1,                 kelm::Range::Code,          std::string("\x00",         1),         "INC.ASM",  1,  9,       "", 0},
        {4,  2,                 kelm::Range::Space,         "",                         "PROG.ASM", 7,          12, "",      0 },
        {6, 3, kelm::Range::Code, std::string("\x12\x00\x00",                         3), "PROG.ASM",          8, 15, "TWICE",  1 },
        {9, 3, kelm::Range::Code, std::string("\x12\x00\x00",                         3), "PROG.ASM",          8, 15, "TWICE",  2},
        {12, 2, kelm::Range::Data,     std::string("\x00\x00",                         2), "PROG.ASM",         10, 12,      "",  0 },
    };
    // An ASSERT, since a longer r.ranges would index want past its end in the loop.
    ASSERT_EQ(r.ranges.size(), sizeof want / sizeof want[0]);
    for (size_t k = 0; k < r.ranges.size(); k++) {
        const kelm::Range &g = r.ranges[k];
        EXPECT_EQ(g.address, want[k].address) << k;
        EXPECT_EQ(g.length, want[k].length) << k;
        EXPECT_EQ(g.kind, want[k].kind) << k;
        EXPECT_EQ(g.bytes, want[k].bytes) << k;
        EXPECT_EQ(g.file, want[k].file) << k;
        EXPECT_EQ(g.line, want[k].line) << k;
        EXPECT_EQ(g.column, want[k].column) << k;
        EXPECT_EQ(g.macro, want[k].macro) << k;
        EXPECT_EQ(g.bodyline, want[k].bodyline) << k;
        EXPECT_EQ(g.callfile, want[k].macro.empty() ? "" : "PROG.ASM") << k;
        EXPECT_EQ(g.callline, want[k].macro.empty() ? 0 : 8) << k;
    }
    // The symbols come in the order of their definition, and the macro name TWICE isn't among
    // them.
    ASSERT_EQ(r.symbols.size(), 3u);
    EXPECT_EQ(r.symbols[0].name, "START");
    EXPECT_EQ(r.symbols[0].kind, kelm::Symbol::Label);
    EXPECT_TRUE(r.symbols[0].relocatable);
    EXPECT_EQ(r.symbols[0].line, 5);
    EXPECT_EQ(r.symbols[1].name, "GAP");
    EXPECT_EQ(r.symbols[1].value, 4);
    EXPECT_EQ(r.symbols[2].name, "K");
    EXPECT_EQ(r.symbols[2].kind, kelm::Symbol::Equ);
    EXPECT_FALSE(r.symbols[2].relocatable);
    EXPECT_EQ(r.symbols[2].file, "PROG.ASM");
    EXPECT_EQ(r.symbols[2].line, 9);
    // the request writes no map: only -G does
    EXPECT_EQ(readfile("PROG.BIN"), std::string("\x12\x34\x12\x00\x00\x00\x12\x00\x00\x12\x00"
                                                "\x00\x00\x00",
                                                14));
}

TEST_F(detail, detail_comes_with_a_run_that_reports_errors) {
    writefile("INTER.PRO", profile);
    // The bad operand still takes LDI's full 3 bytes, so HALT is at 3 as in a run without errors.
    writefile("PROG.ASM", "        LDI 1+\n        HALT\n        END\n");
    kelm::Result r = assemble({"-Q", "prog"}, true);
    EXPECT_EQ(r.status, 1);
    ASSERT_EQ(r.ranges.size(), 2u);
    EXPECT_EQ(r.ranges[1].address, 3u);
}

TEST_F(detail, without_detail_nothing_is_gathered) {
    writefile("INTER.PRO", profile);
    writefile("PROG.ASM", "START:  LDI 1\n        END\n");
    kelm::Result r = assemble({"-Q", "prog"}, false);
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(r.ranges.empty());
    EXPECT_TRUE(r.symbols.empty());
}

// A fatal end leaves pass 2 unfinished: nothing half gathered is given.
TEST_F(detail, a_run_that_ends_early_gives_no_detail) {
    writefile("INTER.PRO", profile);
    // With no END the run ends with status 7, not the 1 of a run that reports errors and goes on
    // to its end.
    writefile("PROG.ASM", "START:  LDI 1\n");
    kelm::Result r = assemble({"-Q", "prog"}, true);
    EXPECT_EQ(r.status, 7);
    EXPECT_TRUE(r.ranges.empty());
}
