// The library's entries: the reports of a run as records, field by field; the inspector's and
// the machine's runs.
#include "base/codes.h"
#include "kelm/dump.h"
#include "kelm/kelm.h"
#include "kelm/vm.h"
#include "support.h"

#include <string>
#include <vector>

using namespace kelm;

// Checks what the kelm library hands back to a calling program: the records of an assembly, the
// text of a dump and the outcome of a machine run. Sources and dump input are written to files
// first, while machine images are passed in memory. The assembler tests go through a helper that
// writes PROG.ASM, and as a rule a small profile, then compare the status, the error text and the
// diagnostics in their order. Two tables pair a faulty source with the name and bit expected of
// it, and the bit's position is the code its record must carry.
class library : public Scratch {};

using Diagnostic = kelm::Diagnostic;

// These are the only instructions the sources below may use. Any other mnemonic, such as NOSUCH,
// gives Bad Operation.
static const char profile[] = "LDI 12 03 02 ; word\nMOVB 21 03 05 ; bytes\nHALT 00 01 00 ; none\n";

// Assembles source as PROG.ASM, with the profile unless there is to be none.
static kelm::Result assemble(const std::string &source, std::vector<std::string> args = {"prog"},
                             bool withprofile = true) {
    writefile("PROG.ASM", source);
    // The arguments don't name this file, so the assembler must find it by itself. Without it even
    // HALT is an unknown operation.
    if (withprofile) writefile("INTER.PRO", profile);
    kelm::Request q;
    q.args = args;
    return kelm::assemble(q);
}

// The number of the only bit set in bits.
static int bitof(uint32_t bits) {
    // Shifts right until the set bit is lowest and counts the shifts, so 8 gives 3. The argument
    // must not be 0, for then the loop would never end.
    int k = 0;
    while (!(bits & 1)) {
        bits >>= 1;
        k++;
    }
    return k;
}

// ORDER: as the error bits
// 33 IFs open, one more than may be
static std::string deep() {
    std::string s;
    for (int k = 0; k < 33; k++)
        s += " IF 1\n";
    // One ENDIF fewer than there are IFs, because the source built around each row of the table
    // adds another after the row's statement.
    for (int k = 0; k < 32; k++)
        s += " ENDIF\n";
    return s;
}

static const struct {
    uint32_t bit;
    const char *name;
    std::string line;  // the statement that sets the bit, as line 2 of the source
} errors[] = {
    {ErrNumber,    "Bad Number",             " LDI 19Q"                                  },
    {ErrExpr,      "Bad Expression",         " LDI 1+"                                   },
    {ErrLabel,     "Bad Label",              "A-B: HALT"                                 },
    {ErrOperation, "Bad Operation",          " NOSUCH"                                   },
    {ErrRedundant, "Redundant Definition",   "L1: HALT\nL1: HALT"                        },
    {ErrSymbol,    "Bad Symbol",             " EQU 5"                                    },
    {ErrReloc,     "Relocation Error",       "L2: DB L2"                                 },
    {ErrUndefined, "Undefined Symbol",       " LDI NOSUCH"                               },
    {ErrParameter, "Bad parameter",          "M MACRO\n ENDM\n M 1,2,3,4,5,6,7,8,9,10,11"},
    {ErrRange,     "Range Error",            " MOVB 300,1"                               },
    {ErrDivision,  "Division by Zero",       " LDI 1/0"                                  },
    {ErrPhase,     "Phase Error",            " IF LATER\n ENDIF"                         },
    {ErrCondDepth, "Conditional Too Deep",   deep()                                      },
    {ErrCondAlone, "Conditional Without IF", " ENDIF"                                    },
    {ErrCondOrder, "Conditional After ELSE", " IF 1\n ELSE\n ELSE"                       },
    {ErrCondOpen,  "Unclosed Conditional",   " IF 1\n IF 1"                              },
};

TEST_F(library, an_error_is_named_by_its_message_and_numbered_by_its_bit) {
    for (const auto &e : errors) {
        const kelm::Result r =
            assemble(" HALT\n" + std::string(e.line) + "\n ENDIF\nLATER EQU 1\n END\n");
        bool found = false;
        for (const Diagnostic &d : r.diagnostics) {
            // Other errors may come along and are passed over: in a row without an IF, for
            // instance, the added ENDIF has nothing to close.
            if (d.name != e.name) continue;
            found = true;
            EXPECT_EQ(d.severity, Diagnostic::Error) << e.name;
            EXPECT_EQ(d.code, bitof(e.bit)) << e.name;
            EXPECT_EQ(d.text, e.name);
            EXPECT_EQ(d.file, "PROG.ASM") << e.name;
            // A lower bound only, since the error may belong to a later line of the row, as with
            // the second L1 or the macro call.
            EXPECT_GE(d.line, 2) << e.name;
            EXPECT_GE(d.column, 1) << e.name;
            EXPECT_TRUE(d.macro.empty()) << e.name;
        }
        EXPECT_TRUE(found) << e.name << " not reported";
        EXPECT_EQ(r.status, 1) << e.name;
    }
}

TEST_F(library, every_kind_of_error_is_in_the_table) {
    uint32_t bits = 0;
    for (const auto &e : errors)
        bits |= e.bit;
    // Doubling the highest bit and taking away the lowest gives a run of ones between them: with
    // bits 1 to 8, 16 - 1 = 15 = 1+2+4+8. A kind between the two without a row fails here. One
    // added above ErrCondOpen also needs this line changed.
    EXPECT_EQ(bits, uint32_t(ErrCondOpen << 1) - ErrNumber);
}

TEST_F(library, the_records_are_the_same_with_the_editors_form_or_without) {
    const std::string src = " HALT\n LDI NOSUCH+1/0\n NOSUCH2\n END\n";
    const kelm::Result plain = assemble(src), listed = assemble(src, {"-L", "prog"}),
                       edited = assemble(src, {"-E", "prog"});
    ASSERT_EQ(plain.diagnostics.size(), 3u);
    for (const kelm::Result *r : {&listed, &edited}) {
        // Stops the test here if the counts differ, as the loop indexes both lists with the same
        // k.
        ASSERT_EQ(r->diagnostics.size(), plain.diagnostics.size());
        for (size_t k = 0; k < plain.diagnostics.size(); k++) {
            const Diagnostic &a = plain.diagnostics[k], &b = r->diagnostics[k];
            EXPECT_EQ(a.name, b.name);
            EXPECT_EQ(a.line, b.line);
            EXPECT_EQ(a.column, b.column);
            EXPECT_EQ(a.text, b.text);
        }
    }
    EXPECT_EQ(plain.diagnostics[0].line, 2);
    EXPECT_EQ(plain.diagnostics[0].column, 6) << "the operand field";
    EXPECT_EQ(plain.diagnostics[0].name, "Undefined Symbol");
    EXPECT_EQ(plain.diagnostics[1].name, "Division by Zero") << "in the order of the bits";
    EXPECT_EQ(plain.diagnostics[2].line, 3);
    // The closing summary line is part of the text only and has no record: four lines here against
    // three records.
    EXPECT_EQ(edited.err, "PROG.ASM:2:6: error: Undefined Symbol\n"
                          "PROG.ASM:2:6: error: Division by Zero\n"
                          "PROG.ASM:3:2: error: Bad Operation\n"
                          "Error(s) detected\n");
}

TEST_F(library, a_clean_run_has_no_record) {
    const kelm::Result r = assemble(" HALT\n END\n");
    EXPECT_EQ(r.status, 0);
    EXPECT_TRUE(r.diagnostics.empty());
}

// A warning of the line under way, and one of a line long past (reported after pass 2).
static const struct {
    const char *source, *word;
    uint32_t cls;
    int column;
} warnings[] = {
    {" HALT\n DB 300\n END\n",    "truncate", WarnTruncate, 5},
    {" HALT\nIDLE: HALT\n END\n", "unused",   WarnUnused,   1},
};

TEST_F(library, a_warning_is_named_by_its_class_at_its_place) {
    for (const auto &w : warnings) {
        const kelm::Result r = assemble(w.source, {"-W", w.word, "prog"});
        ASSERT_EQ(r.diagnostics.size(), 1u) << w.word << ": " << r.err;
        const Diagnostic &d = r.diagnostics[0];
        EXPECT_EQ(d.severity, Diagnostic::Warning) << w.word;
        EXPECT_EQ(d.name, w.word);
        EXPECT_EQ(d.code, bitof(w.cls)) << w.word;
        EXPECT_EQ(d.file, "PROG.ASM") << w.word;
        EXPECT_EQ(d.line, 2) << w.word;
        EXPECT_EQ(d.column, w.column) << w.word;
        // Only the tag naming the option is fixed, for instance [-W unused]; the wording before it
        // is free to change.
        EXPECT_NE(d.text.find(" [-W " + std::string(w.word) + "]"), std::string::npos) << d.text;
        // Unlike an error, a warning leaves the status at 0.
        EXPECT_EQ(r.status, 0) << w.word;
    }
}

TEST_F(library, a_line_of_an_expansion_carries_its_note) {
    const kelm::Result r = assemble("M MACRO\n HALT\n LDI NOSUCH\n ENDM\n HALT\n   M\n END\n");
    ASSERT_EQ(r.diagnostics.size(), 2u) << r.err;
    const Diagnostic &e = r.diagnostics[0], &n = r.diagnostics[1];
    EXPECT_EQ(e.severity, Diagnostic::Error);
    EXPECT_EQ(e.line, 6) << "at the call";
    EXPECT_EQ(e.column, 4);
    EXPECT_EQ(e.macro, "M");
    EXPECT_EQ(e.bodyline, 2);
    EXPECT_EQ(e.body, " LDI NOSUCH");
    EXPECT_EQ(n.severity, Diagnostic::Note);
    EXPECT_EQ(n.file, "PROG.ASM");
    EXPECT_EQ(n.line, 6);
    // A note has no column, name or code of its own; 0 and the empty string stand for that.
    EXPECT_EQ(n.column, 0);
    EXPECT_EQ(n.name, "");
    EXPECT_EQ(n.code, 0);
    EXPECT_EQ(n.macro, "M");
    EXPECT_EQ(n.bodyline, 2);
    EXPECT_EQ(n.body, " LDI NOSUCH");
    // Two spaces follow the colon because the body line keeps its own leading space.
    EXPECT_EQ(n.text, "in expansion of macro M, body line 2:  LDI NOSUCH");
}

TEST_F(library, a_missing_profile_is_noted_once) {
    // Passing false only skips writing INTER.PRO and removes nothing, so the test needs a
    // directory that does not already hold one.
    const kelm::Result r = assemble(" HALT\n HALT\n END\n", {"prog"}, false);
    ASSERT_EQ(r.diagnostics.size(), 3u) << r.err;
    EXPECT_EQ(r.diagnostics[0].name, "Bad Operation");
    EXPECT_EQ(r.diagnostics[1].severity, Diagnostic::Note);
    EXPECT_EQ(r.diagnostics[1].line, 1);
    EXPECT_EQ(r.diagnostics[1].column, 2);
    EXPECT_NE(r.diagnostics[1].text.find("no instruction profile was found"), std::string::npos);
    EXPECT_EQ(r.diagnostics[2].name, "Bad Operation");
    EXPECT_EQ(r.diagnostics[2].line, 2);
}

TEST_F(library, a_fatal_end_at_a_line_names_it) {
    const kelm::Result r = assemble(" HALT\n INCLUDE NOSUCH.INC\n END\n");
    ASSERT_EQ(r.diagnostics.size(), 1u) << r.err;
    const Diagnostic &d = r.diagnostics[0];
    EXPECT_EQ(d.severity, Diagnostic::Fatal);
    EXPECT_EQ(d.file, "PROG.ASM");
    EXPECT_EQ(d.line, 2);
    EXPECT_EQ(d.column, 0);
    // In a fatal record the code is the exit status of the run, not the number of an error bit.
    EXPECT_EQ(d.code, r.status);
    EXPECT_EQ(r.status, 7);
    EXPECT_NE(d.text.find("NOSUCH.INC"), std::string::npos) << d.text;
}

TEST_F(library, a_fatal_end_of_the_program_names_no_line) {
    // The helper still writes INTER.PRO, so this also shows that a profile named with -P is not
    // replaced by the one at hand.
    const kelm::Result r = assemble(" HALT\n END\n", {"-P", "NOSUCH.PRO", "prog"});
    ASSERT_EQ(r.diagnostics.size(), 1u) << r.err;
    const Diagnostic &d = r.diagnostics[0];
    EXPECT_EQ(d.severity, Diagnostic::Fatal);
    EXPECT_EQ(d.file, "");
    EXPECT_EQ(d.line, 0);
    EXPECT_EQ(d.code, 7);
    EXPECT_EQ(d.text, "Can't open the profile NOSUCH.PRO");
}

TEST_F(library, a_usage_error_makes_no_record) {
    const kelm::Result r = assemble(" HALT\n END\n", {"-Z", "prog"});
    EXPECT_EQ(r.status, 7);
    // The status is 7 as for a fatal end, but the list is empty, so a caller must look at the
    // status and not take an empty list for success.
    EXPECT_TRUE(r.diagnostics.empty());
}

// The inspector's and the machine's entries.

TEST_F(library, dump_gives_back_every_byte_and_leaves_the_standard_streams_alone) {
    writefile("X.BIN", std::string("\x01\x02\x03", 3));
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    // Both a good and a refused call run under the capture, so that the complaint about -Z is also
    // shown to go into the result and not to stderr.
    const kelm::DumpResult r = kelm::dump({"-D", "X.BIN"}), bad = kelm::dump({"-Z", "X.BIN"});
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(r.status, 0);
    // Compares just the heading, which is 21 characters with its newline; the rest of the dump is
    // left open.
    EXPECT_EQ(r.out.compare(0, 21, "image X.BIN, 3 bytes\n"), 0) << r.out;
    EXPECT_EQ(r.err, "");
    EXPECT_EQ(bad.status, 2);
    EXPECT_EQ(bad.out, "");
    EXPECT_EQ(bad.err, "kelmdump: invalid option -- 'Z'\n"
                       "Try 'kelmdump --help' for more information.\n");
}

TEST_F(library, dump_on_streams_writes_what_the_result_holds) {
    writefile("X.BIN", std::string("\x01\x02\x03", 3));
    std::FILE *out = std::tmpfile(), *err = std::tmpfile();
    ASSERT_TRUE(out && err);
    std::string name = "kelmdump", mode = "-x", file = "X.BIN";
    // This entry takes its arguments as main does, as writable strings with a null pointer at the
    // end that the count of 3 leaves out.
    char *argv[] = {&name[0], &mode[0], &file[0], nullptr};
    EXPECT_EQ(kelm::dump(3, argv, out, err), 0);
    std::string got;
    // The stream stands at its end after the writing, and C also asks for a repositioning between
    // writing and reading.
    std::rewind(out);
    for (int c; (c = std::fgetc(out)) != EOF;)
        got += char(c);
    EXPECT_EQ(got, kelm::dump({"-x", "X.BIN"}).out);
    // The last byte of an Intel HEX record brings the sum of its bytes to 0 modulo 256:
    // 03+01+02+03 = 09, and 100H - 09H = F7H.
    EXPECT_EQ(got, ":03000000010203F7\n:00000001FF\n");
    // A position still at 0 shows that nothing was written to the error stream.
    EXPECT_EQ(std::ftell(err), 0);
    std::fclose(out);
    std::fclose(err);
}

TEST_F(library, dump_formats_are_those_of_the_help_and_each_converts) {
    // Four bytes make two whole words of 16 bits for the runs with -w below.
    writefile("X.BIN", std::string("\x01\x02\x03\x04", 4));
    const std::string help = kelm::dump({"--help"}).out;
    std::vector<std::string> names;
    for (const kelm::DumpFormat &f : kelm::dumpformats()) {
        names.push_back(f.name);
        // The name is sought with the bracket after it, since a name as short as "c" would be
        // found in almost any text.
        EXPECT_NE(help.find(f.name + " ("), std::string::npos) << f.name;
        EXPECT_FALSE(f.what.empty());
        std::vector<std::string> args = f.args;
        // The arguments offered with a format can be passed on as they are, with only the file
        // name to add.
        EXPECT_EQ(args, (std::vector<std::string>{"-f", f.name}));
        args.push_back("X.BIN");
        const kelm::DumpResult r = kelm::dump(args);
        EXPECT_EQ(r.status, 0) << f.name << ": " << r.err;
        EXPECT_FALSE(r.out.empty()) << f.name;
        // -w applies to the formats of words alone
        args.insert(args.begin(), {"-w", "16"});
        EXPECT_EQ(kelm::dump(args).status, f.words ? 0 : 2) << f.name;
    }
    // Fixes the order as well as the names, so a new format must be entered here too.
    EXPECT_EQ(names,
              (std::vector<std::string>{"ihex", "srec", "vmem", "mif", "coe", "logisim", "c"}));
}

static kelm::MachineResult machine(const std::string &image, const std::string &input = "",
                                   uint64_t limit = 100, bool trace = false) {
    kelm::MachineRequest q;
    q.image = image;
    q.input = input;
    q.limit = limit;
    q.trace = trace;
    return kelm::runmachine(q);
}

TEST_F(library, machine_reads_its_input_and_gives_back_its_output_and_trace) {
    // IN 1, OUT 1, IN 1, OUT 1, HALT
    const std::string echo("\x60\x01\x61\x01\x60\x01\x61\x01\x01", 9);
    const kelm::MachineResult r = machine(echo, "hi", 100, true);
    EXPECT_EQ(r.status, kelm::machine_halt) << r.message;
    EXPECT_EQ(r.output, "hi");
    // HALT counts as a step, and the trace has one line for each step.
    EXPECT_EQ(r.steps, 5u);
    EXPECT_EQ(r.message, "");
    EXPECT_EQ(r.trace.compare(0, 5, "0000 "), 0) << r.trace;
    size_t lines = 0;
    for (char c : r.trace)
        lines += c == '\n';
    EXPECT_EQ(lines, 5u);
    EXPECT_EQ(machine(echo, "hi").trace, "") << "no trace unless asked";
}

TEST_F(library, machine_stops_at_its_step_limit) {
    // The jump leads back to itself, so after any number of steps the next instruction is still at
    // 0. The run must stop after exactly 7 steps.
    const kelm::MachineResult r = machine(std::string("\x40\x00\x00", 3), "", 7);  // JMP 0
    EXPECT_EQ(r.status, kelm::machine_limit);
    EXPECT_EQ(r.steps, 7u);
    EXPECT_EQ(r.message, "no HALT within 7 steps; the next instruction is at 0000H");
}

TEST_F(library, machine_runs_an_object_file_from_its_start_address) {
    kelm::MachineRequest q;
    // header length 5, module P, image size 2, code NOP HALT, start address 1
    q.image = std::string("\x05P\x02\x00\x00\x00\x00\x01\x01\x00", 10);
    q.object = true;
    q.start = 0;  // the object file's own start address holds
    const kelm::MachineResult r = kelm::runmachine(q);
    EXPECT_EQ(r.status, kelm::machine_halt) << r.message;
    EXPECT_EQ(r.steps, 1u) << "the NOP at 0 is not run";
    q.object = false;
    // Read as a plain image the same bytes begin with the header, so the machine meets the 05 at
    // address 0 instead of code.
    EXPECT_EQ(kelm::runmachine(q).status, kelm::machine_fault) << "as an image, from 0";
}

TEST_F(library, machine_refuses_what_is_no_program) {
    kelm::MachineRequest q;
    q.image = "xyz";
    q.object = true;
    q.name = "X.OBJ";
    kelm::MachineResult r = kelm::runmachine(q);
    EXPECT_EQ(r.status, kelm::machine_file);
    EXPECT_EQ(r.message.compare(0, 40, "X.OBJ: not an object file as kelm writes"), 0) << r.message;
    // 10001H is 65537, one byte more than the memory holds.
    q.image = std::string(0x10001, '\0');
    // The request is used again, so the flag must be cleared, or these zeros would be read as an
    // object file.
    q.object = false;
    q.name = "PROG.BIN";
    r = kelm::runmachine(q);
    EXPECT_EQ(r.status, kelm::machine_file);
    EXPECT_EQ(r.message, "PROG.BIN: 65537 bytes of code do not fit in the 65536 bytes of memory");
    // The size is checked before anything runs, so no step is counted.
    EXPECT_EQ(r.steps, 0u);
}
