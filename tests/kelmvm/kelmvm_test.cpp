/*
 * Tests the machine by running small byte programs and comparing what they leave with what is
 * expected. Single steps go through Bench, which builds a machine from a text state; after one
 * vmstep, show turns the result and the expected machine into strings to compare. Whole programs
 * go from bytes to vmrun, with a Bufio that supplies input and collects output and trace. For
 * single steps the expected machine is a copy taken before the step and changed by setstate, so a
 * stray change in a register, flag or memory byte shows up too. The last tests hold the
 * instruction table against the example profile and drive the command line through vmmain.
 */
#include "kelmdump/kelmdump.h"
#include "kelmvm/machine.h"
#include "profile/profile.h"
#include "support.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

using namespace kelm;

// Sets the machine's parts that the words of state name: "A=1234 R3=5 SP=0FFFE PC=10 Z=1 C=0", and
// "[0100]=3412" for the bytes 34 12 from address 0100; every number is hexadecimal.
static void setstate(Cpu *m, const std::string &state) {
    // Words are split at whitespace, so a value must hold none; an empty text changes nothing.
    std::istringstream words(state);
    std::string w;
    while (words >> w) {
        size_t eq = w.find('=');
        // A failed ASSERT returns from setstate but not from the test that called it: the words
        // before the bad one have taken effect, and the caller goes on with that state.
        ASSERT_NE(eq, std::string::npos) << w;
        std::string name = w.substr(0, eq), val = w.substr(eq + 1);
        if (name[0] == '[') {
            // strtoul stops at the closing bracket, so "0100]" gives 0x100 without cutting the
            // text first.
            uint32_t at = uint32_t(std::strtoul(name.substr(1).c_str(), nullptr, 16));
            // Two digits make one byte: "[0100]=3412" puts 34 at 0100 (k = 0) and 12 at 0101 (k =
            // 2). With no digits nothing is written, which lets Bench pass an empty code at
            // 10000H; a single digit left at the end is dropped.
            for (size_t k = 0; k + 1 < val.size(); k += 2)
                m->mem[at + k / 2] = uint8_t(std::strtoul(val.substr(k, 2).c_str(), nullptr, 16));
            continue;
        }
        // The value stays 32 bits wide here because SP and PC can stand at 10000H, one past the
        // last address; registers are cut to 16 bits as they are stored.
        uint32_t v = uint32_t(std::strtoul(val.c_str(), nullptr, 16));
        // A is register 0, so "A=" and "R0=" set the same cell. A name that matches none of these
        // tests is passed over without a failure, so a misspelt word in a table leaves the machine
        // as it was.
        if (name == "A") m->r[0] = uint16_t(v);
        // One digit follows R, and it must name a register the machine has, since it becomes the
        // index as it stands.
        if (name.size() == 2 && name[0] == 'R') m->r[name[1] - '0'] = uint16_t(v);
        if (name == "SP") m->sp = v;
        if (name == "PC") m->pc = v;
        if (name == "Z") m->z = int(v);
        if (name == "C") m->c = int(v);
    }
}

// The machine as it stands, for a readable comparison: registers, flags, and every byte
// of memory that is not 0.
static std::string show(const Cpu &m) {
    char buf[96];
    // Register 0 is printed under the name setstate uses for it, which is why the loop below
    // begins at 1.
    std::snprintf(buf, sizeof buf, "A=%04X", m.r[0]);
    std::string s = buf;
    for (int i = 1; i < NumRegs; i++) {
        std::snprintf(buf, sizeof buf, " R%d=%04X", i, m.r[i]);
        s += buf;
    }
    // Five digits, since an empty stack has SP at 10000 and PC can also stand one past the last
    // address.
    std::snprintf(buf, sizeof buf, " SP=%05X PC=%05X Z=%d C=%d", m.sp, m.pc, m.z, m.c);
    s += buf;
    // Leaving out zero bytes loses nothing in a comparison: an address that is not listed holds 0,
    // so equal strings mean equal memory. The step count, stop reason, status and message are not
    // in the string, so the tests check those on their own.
    for (uint32_t a = 0; a < MemSize; a++)
        if (m.mem[a]) {
            std::snprintf(buf, sizeof buf, " [%04X]=%02X", a, m.mem[a]);
            s += buf;
        }
    return s;
}

// One step from a state set by the words of init, with the instruction's bytes at address at.
struct Bench {
    Cpu m;
    Bufio io;
    Bench(const char *init, const char *code, uint32_t at, const char *input = "") {
        // The reset comes before setstate, so init needs to name just what differs from a fresh
        // machine. The cast turns an address of 10000H into 0, one reason why pc is set again from
        // at below.
        vmreset(&m, nullptr, 0, uint16_t(at));
        setstate(&m, init);
        // setstate would end the word at a blank, so "11 34 12" has to become "113412" before it
        // can follow "[10]=".
        std::string hex;
        for (const char *p = code; *p; p++)
            if (*p != ' ') hex += *p;
        char where[16];
        std::snprintf(where, sizeof where, "[%X]=", unsigned(at));
        // Written after init, so the code wins where both name the same bytes.
        setstate(&m, where + hex);
        // Set last, so a PC in init has no effect: at alone decides where the step begins.
        m.pc = at;
        io.in = input;
    }
};

// Each instruction's effect: from the state init, with the bytes code at address at, one
// step gives the state init changed by want, and nothing else; PC goes past the
// instruction unless want says where. out is what the step wrote, in what it read.
TEST(kelmvm, instructions) {
    // Relative branches count from the next instruction and wrap at 16 bits: at 0010 an offset of
    // 0010 gives 0010 + 3 + 0010 = 0023, FFFD leads back to 0010 itself, and from FFF0 the sum
    // 10003 becomes 0003. Words lie in memory low byte first, so the bytes CD AB load as ABCD, and
    // a long has its low word in A and its high word in R1.
    static const struct {
        // Flags that want does not name must keep their value from init, so cases set Z or C
        // beforehand to show whether an instruction touches them. INC leaves both alone, even when
        // FFFF wraps to 0; DEC sets Z but keeps C; ADD sets both. For shifts C is the last bit
        // pushed out: SHL of 0001 by 16 ends with C=1, by 17 with C=0, and by 0 clears C.
        const char *name, *init, *code;
        uint32_t at;
        // The input cases keep a byte apart from the end of input: the byte FF gives A=00FF, while
        // no input at all gives A=FFFF. SYS 1 writes A as an unsigned decimal number and a
        // newline.
        const char *want, *in, *out;
    } cases[] = {
        {"NOP",             "A=5 Z=1 C=1",            "00",             0x10,   "",                            "",     ""       },
        {"LDB",             "A=FFFF Z=1",             "10 7F",          0x10,   "A=007F",                      "",     ""       },
        {"LDW",             "",                       "11 34 12",       0x10,   "A=1234",                      "",     ""       },
        {"LDL",             "",                       "12 78 56 34 12", 0x10,   "A=5678 R1=1234",              "",     ""       },
        {"LDA",             "[0200]=CDAB",            "13 00 02",       0x10,   "A=ABCD",                      "",     ""       },
        {"LDAB",            "A=FFFF [0200]=CDAB",     "14 01 02",       0x10,   "A=00AB",                      "",     ""       },
        {"LDAL",            "[0200]=01020304",        "15 00 02",       0x10,   "A=0201 R1=0403",              "",     ""       },
        {"STA",             "A=1234",                 "16 00 02",       0x10,   "[0200]=3412",                 "",     ""       },
        {"STAB",            "A=1234",                 "17 00 02",       0x10,   "[0200]=34",                   "",     ""       },
        {"STAL",            "A=1234 R1=5678",         "18 00 02",       0x10,   "[0200]=34127856",             "",     ""       },
        {"STI",             "",                       "1F 00 02 CD AB", 0x10,   "[0200]=CDAB",                 "",     ""       },
        {"LDR",             "",                       "19 07 34 12",    0x10,   "R7=1234",                     "",     ""       },
        {"LDR into A",      "",                       "19 00 34 12",    0x10,   "A=1234",                      "",     ""       },
        {"MOV",             "A=1111 R3=3333",         "1A 03 00",       0x10,   "R3=1111",                     "",     ""       },
        {"MOV to A",        "A=1111 R3=3333",         "1A 00 03",       0x10,   "A=3333",                      "",     ""       },
        {"LDX",             "R2=0200 [0200]=9C",      "1B 02",          0x10,   "A=009C",                      "",     ""       },
        {"STX",             "A=1234 R2=0200",         "1C 02",          0x10,   "[0200]=34",                   "",     ""       },
        {"PUSH first",      "R1=1234",                "1D 01",          0x10,   "SP=FFFE [FFFE]=3412",         "",     ""       },
        {"PUSH",            "A=9 SP=0300",            "1D 00",          0x10,   "SP=02FE [02FE]=0900",         "",     ""       },
        {"PUSH to 0",       "A=9 SP=0002",            "1D 00",          0x10,   "SP=0 [0000]=0900",            "",     ""       },
        {"POP",             "SP=FFFE [FFFE]=3412",    "1E 04",          0x10,   "R4=1234 SP=10000",            "",     ""       },
        {"INC",             "R5=0041 Z=1 C=1",        "2C 05",          0x10,   "R5=0042",                     "",     ""       },
        {"INC wraps",       "R5=FFFF",                "2C 05",          0x10,   "R5=0000",                     "",     ""       },
        {"DEC to zero",     "R2=0001 C=1",            "2D 02",          0x10,   "R2=0000 Z=1",                 "",     ""       },
        {"DEC",             "R2=0005 Z=1",            "2D 02",          0x10,   "R2=0004 Z=0",                 "",     ""       },
        {"DEC wraps",       "R2=0000 Z=1",            "2D 02",          0x10,   "R2=FFFF Z=0",                 "",     ""       },
        {"ADD",             "A=0002 R3=0003 Z=1 C=1", "20 03",          0x10,   "A=0005 Z=0 C=0",              "",     ""       },
        {"ADD carry",       "A=FFFF R3=0003",         "20 03",          0x10,   "A=0002 C=1",                  "",     ""       },
        {"ADD to zero",     "A=FFFF R3=0001",         "20 03",          0x10,   "A=0000 Z=1 C=1",              "",     ""       },
        {"ADD A",           "A=8001",                 "20 00",          0x10,   "A=0002 C=1",                  "",     ""       },
        {"ADDI",            "A=0010",                 "21 F0 FF",       0x10,   "A=0000 Z=1 C=1",              "",     ""       },
        {"SUB",             "A=0005 R1=0003",         "22 01",          0x10,   "A=0002",                      "",     ""       },
        {"SUB borrow",      "A=0003 R1=0005",         "22 01",          0x10,   "A=FFFE C=1",                  "",     ""       },
        {"SUB to zero",     "A=0003 R1=0003 C=1",     "22 01",          0x10,   "A=0000 Z=1 C=0",              "",     ""       },
        {"SUBI",            "A=012C",                 "23 98 00",       0x10,   "A=0094",                      "",     ""       },
        {"MUL",             "A=0010 R2=0011",         "24 02",          0x10,   "A=0110",                      "",     ""       },
        {"MUL overflow",    "A=1000 R2=0011",         "24 02",          0x10,   "A=1000 C=1",                  "",     ""       },
        {"MUL to zero",     "A=0100 R2=0100",         "24 02",          0x10,   "A=0000 Z=1 C=1",              "",     ""       },
        {"MUL to FFFF",     "A=00FF R2=0101 C=1",     "24 02",          0x10,   "A=FFFF C=0",                  "",     ""       },
        {"DIV",             "A=0064 R2=0007 C=1",     "25 02",          0x10,   "A=000E C=0",                  "",     ""       },
        {"DIV to zero",     "A=0003 R2=0007",         "25 02",          0x10,   "A=0000 Z=1",                  "",     ""       },
        {"AND",             "A=1234 C=1",             "26 FF 0F",       0x10,   "A=0234 C=0",                  "",     ""       },
        {"AND to zero",     "A=F000",                 "26 FF 0F",       0x10,   "A=0000 Z=1",                  "",     ""       },
        {"OR",              "A=1200",                 "27 34 00",       0x10,   "A=1234",                      "",     ""       },
        {"XOR",             "A=FFFF Z=0",             "28 FF FF",       0x10,   "A=0000 Z=1",                  "",     ""       },
        {"NOT",             "A=00FF C=1",             "29",             0x10,   "A=FF00 C=0",                  "",     ""       },
        {"SHL",             "A=C001",                 "2A 01",          0x10,   "A=8002 C=1",                  "",     ""       },
        {"SHL by 0",        "A=C001 C=1",             "2A 00",          0x10,   "C=0",                         "",     ""       },
        {"SHL by 16",       "A=0001",                 "2A 10",          0x10,   "A=0000 Z=1 C=1",              "",     ""       },
        {"SHL by 17",       "A=FFFF C=1",             "2A 11",          0x10,   "A=0000 Z=1 C=0",              "",     ""       },
        {"SHR",             "A=8003",                 "2B 01",          0x10,   "A=4001 C=1",                  "",     ""       },
        {"SHR by 4",        "A=1234",                 "2B 04",          0x10,   "A=0123 C=0",                  "",     ""       },
        {"SHR by 16",       "A=8000",                 "2B 10",          0x10,   "A=0000 Z=1 C=1",              "",     ""       },
        {"CMP equal",       "A=0007 R6=0007",         "30 06",          0x10,   "Z=1",                         "",     ""       },
        {"CMP below",       "A=0006 R6=0007 Z=1",     "30 06",          0x10,   "Z=0 C=1",                     "",     ""       },
        {"CMPI above",      "A=0098 Z=1 C=1",         "31 2C 01",       0x10,   "Z=0 C=1",                     "",     ""       },
        {"CMPI higher",     "A=0200 Z=1 C=1",         "31 2C 01",       0x10,   "Z=0 C=0",                     "",     ""       },
        {"JMP",             "",                       "40 34 12",       0x10,   "PC=1234",                     "",     ""       },
        {"JZ taken",        "Z=1",                    "41 34 12",       0x10,   "PC=1234",                     "",     ""       },
        {"JZ not taken",    "",                       "41 34 12",       0x10,   "",                            "",     ""       },
        {"JNZ taken",       "",                       "42 34 12",       0x10,   "PC=1234",                     "",     ""       },
        {"JNZ not taken",   "Z=1",                    "42 34 12",       0x10,   "",                            "",     ""       },
        {"JC taken",        "C=1",                    "43 34 12",       0x10,   "PC=1234",                     "",     ""       },
        {"JC not taken",    "Z=1",                    "43 34 12",       0x10,   "",                            "",     ""       },
        {"BR forward",      "",                       "48 10 00",       0x10,   "PC=0023",                     "",     ""       },
        {"BR back",         "",                       "48 FC FF",       0x10,   "PC=000F",                     "",     ""       },
        {"BR to itself",    "",                       "48 FD FF",       0x10,   "PC=0010",                     "",     ""       },
        {"BR below 0",      "",                       "48 F0 FF",       0x00,   "PC=FFF3",                     "",     ""       },
        {"BR past top",     "",                       "48 10 00",       0xFFF0, "PC=0003",                     "",     ""       },
        {"BZ taken",        "Z=1",                    "49 10 00",       0x10,   "PC=0023",                     "",     ""       },
        {"BZ not taken",    "C=1",                    "49 10 00",       0x10,   "",                            "",     ""       },
        {"BNZ taken",       "",                       "4A 10 00",       0x10,   "PC=0023",                     "",     ""       },
        {"BNZ not taken",   "Z=1",                    "4A 10 00",       0x10,   "",                            "",     ""       },
        {"BC taken",        "C=1",                    "4B 10 00",       0x10,   "PC=0023",                     "",     ""       },
        {"BC not taken",    "Z=1",                    "4B 10 00",       0x10,   "",                            "",     ""       },
        {"CALL",            "",                       "50 34 12",       0x10,   "PC=1234 SP=FFFE [FFFE]=1300", "",     ""       },
        {"CALLR",           "SP=0400",                "51 00 01",       0x10,   "PC=0113 SP=03FE [03FE]=1300", "",     ""       },
        {"RET",             "SP=FFFE [FFFE]=1300",    "52",             0x10,   "PC=0013 SP=10000",            "",     ""       },
        {"IN",              "",                       "60 01",          0x10,   "A=006B",                      "k",    ""       },
        {"IN, a high byte", "",                       "60 01",          0x10,   "A=00FF",                      "\xFF", ""       },
        {"IN at the end",   "",                       "60 01",          0x10,   "A=FFFF",                      "",     ""       },
        {"OUT",             "A=0141",                 "61 01",          0x10,   "",                            "",     "A"      },
        {"SYS show",        "A=FFFF",                 "02 01",          0x10,   "",                            "",     "65535\n"},
        {"SYS show 0",      "",                       "02 01",          0x10,   "",                            "",     "0\n"    },
    };
    for (auto &c : cases) {
        Bench s(c.init, c.code, c.at, c.in);
        // Copied before the step, so init and the code bytes are in both machines and any
        // difference comes from the step or from want.
        Cpu want = s.m;
        std::string hex = c.code;
        // Each byte is two digits and a blank, with no blank after the last: "11 34 12" has 8
        // characters, and (8 + 1) / 3 = 3 bytes puts PC at 0013. The code texts must keep exactly
        // this spacing.
        want.pc = c.at + uint32_t((hex.size() + 1) / 3);
        // Has to follow the default PC above, so that a "PC=" in want, as the jumps have, replaces
        // it.
        setstate(&want, c.want);
        // A return of 1 means that the machine can take another step; a step that ends the run
        // gives 0, as the next two tests check.
        EXPECT_EQ(vmstep(&s.m, &s.io), 1) << c.name;
        EXPECT_EQ(show(s.m), show(want)) << c.name;
        EXPECT_EQ(s.io.out, c.out) << c.name;
        EXPECT_EQ(s.m.steps, 1u) << c.name;
    }
}

// The steps that end a run: how it ended, its status, and the machine after the step.
TEST(kelmvm, endings) {
    // The exit status is the low byte of A: 1234 gives 34H, and 0100 gives 0 although A itself is
    // not 0. PC stands after the instruction that ended the run, unlike after a fault.
    static const struct {
        const char *name, *init, *code, *want;
        Stop stop;
        int status;
    } cases[] = {
        {"HALT",         "A=1234", "01",    "PC=0011", Stop::Halt, VmOk},
        {"SYS exit",     "A=1234", "02 00", "PC=0012", Stop::Exit, 0x34},
        {"SYS exit 0",   "A=0100", "02 00", "PC=0012", Stop::Exit, 0   },
        {"SYS exit 255", "A=00FF", "02 00", "PC=0012", Stop::Exit, 255 },
    };
    for (auto &c : cases) {
        Bench s(c.init, c.code, 0x10);
        Cpu want = s.m;
        // Only PC may differ from the state before the step; A, from which the status is taken,
        // has to stay as it was.
        setstate(&want, c.want);
        EXPECT_EQ(vmstep(&s.m, &s.io), 0) << c.name;
        EXPECT_EQ(s.m.stop, c.stop) << c.name;
        EXPECT_EQ(s.m.status, c.status) << c.name;
        EXPECT_EQ(show(s.m), show(want)) << c.name;
        EXPECT_EQ(s.m.msg, "") << c.name;
        // The flag that keeps the machine stopped is in the machine, so a caller that steps once
        // too often gets 0 again and runs nothing.
        EXPECT_EQ(vmstep(&s.m, &s.io), 0) << c.name << ": a stopped machine stays stopped";
    }
}

// The faults: the message, status 3, and nothing changed, PC on the faulty instruction.
TEST(kelmvm, faults) {
    // The memory cases sit right at the limit: 4 bytes at FFFD would need address 10000, one too
    // far. Register, port and call numbers appear in decimal (FF is register 255), while addresses
    // and bytes are hexadecimal with a leading 0 before a letter. For "instruction past the top"
    // just two of the three bytes fit, so the fetch itself is the access that fails.
    static const struct {
        const char *name, *init, *code;
        uint32_t at;
        const char *msg;
    } cases[] = {
        {"no instruction",           "",         "FF",             0x10,    "no instruction at 0010H: byte 0FFH"              },
        {"no instruction 03",        "",         "03",             0x10,    "no instruction at 0010H: byte 03H"               },
        {"no register",              "",         "19 08 34 12",    0x10,
         "no register 8 by the instruction at 0010H (byte 19H)"                                                               },
        {"no second register",       "",         "1A 01 FF",       0x10,
         "no register 255 by the instruction at 0010H (byte 1AH)"                                                             },
        {"no register to add",       "",         "20 09",          0x10,
         "no register 9 by the instruction at 0010H (byte 20H)"                                                               },
        {"word at the top",          "",         "13 FF FF",       0x10,
         "access outside memory: 2 bytes at 0FFFFH by the instruction at 0010H (byte 13H)"                                    },
        {"long at the top",          "",         "18 FD FF",       0x10,
         "access outside memory: 4 bytes at 0FFFDH by the instruction at 0010H (byte 18H)"                                    },
        {"STI at the top",           "",         "1F FF FF 00 00", 0x10,
         "access outside memory: 2 bytes at 0FFFFH by the instruction at 0010H (byte 1FH)"                                    },
        {"instruction past the top", "",         "11 34",          0xFFFE,
         "access outside memory: 3 bytes at 0FFFEH by the instruction at 0FFFEH (byte 11H)"                                   },
        {"run off the end",          "PC=10000", "",               0x10000,
         "execution ran past the end of memory, to 10000H, by the instruction at 0FFFFH (byte "
         "00H)"                                                                                                               },
        {"pop the empty stack",      "",         "1E 01",          0x10,
         "stack underflow: a pop from the empty stack by the instruction at 0010H (byte 1EH)"                                 },
        {"RET on the empty stack",   "",         "52",             0x10,
         "stack underflow: a pop from the empty stack by the instruction at 0010H (byte 52H)"                                 },
        {"push at address 0",        "SP=0",     "1D 01",          0x10,
         "stack overflow: a push below address 0 by the instruction at 0010H (byte 1DH)"                                      },
        {"CALL at address 0",        "SP=0",     "50 00 01",       0x10,
         "stack overflow: a push below address 0 by the instruction at 0010H (byte 50H)"                                      },
        {"division by zero",         "A=5",      "25 03",          0x10,
         "division by zero by the instruction at 0010H (byte 25H)"                                                            },
        {"IN from port 0",           "",         "60 00",          0x10,    "no port 0 by the instruction at 0010H (byte 60H)"},
        {"OUT to port 2",            "",         "61 02",          0x10,    "no port 2 by the instruction at 0010H (byte 61H)"},
        {"no system call",           "",         "02 02",          0x10,
         "no system call 2 by the instruction at 0010H (byte 02H)"                                                            },
    };
    for (auto &c : cases) {
        // For the case at 10000H the code text is empty, so Bench writes no byte beyond the
        // memory.
        Bench s(c.init, c.code, c.at);
        // past the end, as a NOP at the last address leaves the machine
        if (c.at >= MemSize) s.m.pc = c.at, s.m.at = MemSize - 1;
        // Taken after the adjustment above, so that the comparison expects PC still at 10000H.
        Cpu want = s.m;
        EXPECT_EQ(vmstep(&s.m, &s.io), 0) << c.name;
        EXPECT_EQ(s.m.stop, Stop::Fault) << c.name;
        EXPECT_EQ(s.m.status, VmFault) << c.name;
        EXPECT_EQ(s.m.msg, c.msg) << c.name;
        EXPECT_EQ(show(s.m), show(want)) << c.name;
        // A step that faults does not count, and neither does it write output.
        EXPECT_EQ(s.m.steps, 0u) << c.name;
        EXPECT_EQ(s.io.out, "") << c.name;
    }
}

// Bytes from a text of hexadecimal pairs separated by blanks.
static std::vector<uint8_t> bytes(const char *hex) {
    // An empty text gives an empty image.
    std::vector<uint8_t> b;
    for (const char *p = hex; *p; p++)
        if (*p != ' ') {
            // The digits must come in whole pairs: two characters are taken here, and p moves on
            // by two in all, once below and once in the loop's head.
            b.push_back(uint8_t(std::strtoul(std::string(p, 2).c_str(), nullptr, 16)));
            p++;
        }
    return b;
}

// Whole runs: the image from address start, the step limit, what ends the run.
TEST(kelmvm, runs) {
    // A limit of 0 sets no limit, and HALT counts as a step: "00 00 01" needs 3, so a limit of 3
    // ends well and a limit of 2 stops before the HALT at 0002. "echoes" takes IN, CMPI, JZ, OUT
    // and JMP for each of its 3 characters, then IN, CMPI, JZ and HALT at the end of input: 3 * 5
    // + 4 = 19. "from its start" would halt at once if it began at address 0.
    static const struct {
        const char *name, *image;
        uint16_t start;
        uint64_t limit;
        const char *in;
        // The status is one of the Vm codes or, after SYS 0, the number the program gave: "exits"
        // loads 7 into A and never reaches the HALT behind the call.
        int status;
        // The steps that were completed. In "faults" the NOP counts and the byte FF does not, so
        // it is 1. An empty image runs through cleared memory, whose zero bytes are NOPs, until
        // the limit.
        uint64_t steps;
        const char *out, *msg;
    } cases[] = {
        {"halts",                          "00 00 01",                                  0, 0,    "",     VmOk,    3,    "",     ""                                  },
        {"halts on the last step allowed", "00 00 01",                                  0, 3,    "",     VmOk,    3,    "",     ""                                  },
        {"one step short",                 "00 00 01",                                  0, 2,    "",     VmLimit, 2,    "",
         "no HALT within 2 steps; the next instruction is at 0002H"                                                                                                 },
        {"loops",                          "40 00 00",                                  0, 1000, "",     VmLimit, 1000, "",
         "no HALT within 1000 steps; the next instruction is at 0000H"                                                                                              },
        {"from its start",                 "01 10 41 61 01 01",                         1, 0,    "",     VmOk,    3,    "A",    ""                                  },
        {"faults",                         "00 FF",                                     0, 0,    "",     VmFault, 1,    "",     "no instruction at 0001H: byte 0FFH"},
        {"echoes",                         "60 01 31 FF FF 41 0D 00 61 01 40 00 00 01", 0, 0,    "hi\n", VmOk,    19,   "hi\n", ""                                  },
        {"exits",                          "10 07 02 00 01",                            0, 0,    "",     7,       2,    "",     ""                                  },
        {"empty image",                    "",                                          0, 5,    "",     VmLimit, 5,    "",
         "no HALT within 5 steps; the next instruction is at 0005H"                                                                                                 },
    };
    for (auto &c : cases) {
        // The vector has to outlive the call to vmrun, which gets just a pointer to its bytes and
        // their number.
        std::vector<uint8_t> image = bytes(c.image);
        Cpu m;
        Bufio io;
        io.in = c.in;
        EXPECT_EQ(vmrun(&m, image.data(), image.size(), c.start, c.limit, 0, &io), c.status)
            << c.name;
        EXPECT_EQ(m.steps, c.steps) << c.name;
        EXPECT_EQ(io.out, c.out) << c.name;
        EXPECT_EQ(m.msg, c.msg) << c.name;
        // The trace argument was 0, so not a single line may have been written.
        EXPECT_EQ(io.tr, "") << c.name;
    }
}

// The trace: address, bytes, the instruction as kelmdump -d writes it, and what changed.
TEST(kelmvm, trace) {
    // The program loops over the two bytes at its end. R1 starts at 0012, where 31 lies, and DEC
    // takes it to 0011, where 30 lies. BNZ at 000C has the offset FFF5, which is -11, so it goes
    // to 000C + 3 - 11 = 0004.
    std::vector<uint8_t> image = bytes("19 01 12 00 1B 01 61 01 1D 01 2D 01 4A F5 FF 01 00 30 31");
    Cpu m;
    Bufio io;
    // The limit of 7 stops the second pass right after its LDX, before its OUT, so the output
    // holds one character.
    EXPECT_EQ(vmrun(&m, image.data(), image.size(), 0, 7, 1, &io), VmLimit);
    // The branch operand is printed as its target, 0004H, and not as the offset in the bytes. The
    // last column has registers and flags that got a new value: DEC leaves Z at 0 and so shows R1
    // alone, and neither the word PUSH stores nor the jump of BNZ is listed.
    EXPECT_EQ(io.tr, "0000  19 01 12 00     LDR     01H, 0012H      R1=0012H\n"
                     "0004  1B 01           LDX     01H             A=0031H\n"
                     "0006  61 01           OUT     01H\n"
                     "0008  1D 01           PUSH    01H             SP=0FFFEH\n"
                     "000A  2D 01           DEC     01H             R1=0011H\n"
                     "000C  4A F5 FF        BNZ     0004H\n"
                     "0004  1B 01           LDX     01H             A=0030H\n");
    EXPECT_EQ(io.out, "1");
    // a fault writes no line; the message says it all
    Bufio again;
    // SUBI takes 1 from the cleared A and borrows, giving FFFF with C=1. DIV then divides by R1,
    // which is still 0, and faults.
    std::vector<uint8_t> bad = bytes("23 01 00 25 01");
    // The same machine is used a second time: vmrun starts it afresh, so the registers of the
    // first program do not show in this trace.
    EXPECT_EQ(vmrun(&m, bad.data(), bad.size(), 0, 0, 1, &again), VmFault);
    EXPECT_EQ(again.tr, "0000  23 01 00        SUBI    0001H           A=0FFFFH C=1\n");
}

// The trace decodes through a profile of its own: the assembler's tables and state, which
// a playground keeps between an assembly and a run, stay as they were.
TEST(kelmvm, trace_leaves_the_assembler_alone) {
    // The assembler's state is global to the process, so it is reset before the test for a known
    // start and again at the end to keep KEPT and the changed location from later tests.
    resetstate();
    // KEPT has the code 19H and the length 4, just as LDR in the image below. Were the trace to
    // decode through aspro, its line would say KEPT and not LDR.
    proadd(aspro, "KEPT", 0x19, 4, 0);
    as.loc = 0x1234;
    std::vector<uint8_t> image = bytes("19 01 12 00 01");
    Cpu m;
    Bufio io;
    EXPECT_EQ(vmrun(&m, image.data(), image.size(), 0, 0, 1, &io), VmOk);
    // The first 40 characters end right after the operands, which leaves the column of changes out
    // of the comparison.
    EXPECT_EQ(io.tr.substr(0, 40), "0000  19 01 12 00     LDR     01H, 0012H");
    // Compares the whole table as text, so an entry added by the trace would fail here just as a
    // lost KEPT would.
    EXPECT_EQ(profiletables(aspro), "KEPT 19 4 0");
    EXPECT_EQ(as.loc, 0x1234);
    resetstate();
}

// A Vmio whose console or trace fails after some bytes or lines, as a full disk would.
struct Failio : Bufio {
    size_t outs = 0, lines = 0;  // what succeeds before the failure
    int readfails = 0;           // every read fails
    // The three overrides share one pattern: pass the call on to Bufio while it may succeed,
    // otherwise put the reason in err, which ends up as the machine's msg, and return the failure
    // value.
    int get() override {
        if (!readfails) return Bufio::get();
        err = "input failed";
        // Must differ from what the end of input returns: that is no failure, as IN then sets A to
        // FFFF and the run goes on.
        return -2;
    }
    int put(uint8_t c) override {
        // Compares with the bytes already collected, so outs is the total for the whole run and
        // not a number for each instruction.
        if (out.size() < outs) return Bufio::put(c);
        err = "output failed";
        return 0;
    }
    int trace(const std::string &line) override {
        // Each line that gets through uses up one of lines, so with lines at 2 the third call is
        // the one that fails.
        if (lines-- > 0) return Bufio::trace(line);
        err = "trace failed";
        return 0;
    }
};

// A console or trace that fails stops the machine at once, with status 1 and its message;
// the instruction that failed gets no trace line.
TEST(kelmvm, io_failures) {
    // the image "10 41 61 01 40 02 00" is LDB 'A', then OUT 1 and JMP back to it for ever
    static const struct {
        const char *name;
        size_t outs, lines;
        int readfails, trace;
        const char *image, *out, *msg;
        uint64_t steps;
        // Signed, to match the type that std::count returns in the comparison below.
        long traced;
    } cases[] = {
        {"output",         3, 99, 0, 0, "10 41 61 01 40 02 00", "AAA", "output failed", 7, 0},
        {"output, traced", 1, 99, 0, 1, "10 41 61 01 40 02 00", "A",   "output failed", 3, 3},
        {"SYS 1",          1, 0,  0, 0, "10 07 02 01 01",       "7",   "output failed", 1, 0},
        {"trace",          9, 2,  0, 1, "10 41 61 01 40 02 00", "A",   "trace failed",  3, 2},
        {"input",          9, 0,  1, 0, "60 01 61 01 01",       "",    "input failed",  0, 0},
    };
    for (auto &c : cases) {
        std::vector<uint8_t> image = bytes(c.image);
        Failio io;
        io.outs = c.outs, io.lines = c.lines, io.readfails = c.readfails;
        Cpu m;
        // No step limit is given, and the image with JMP loops for ever, so this call returns only
        // because the failure stops the machine.
        EXPECT_EQ(vmrun(&m, image.data(), image.size(), 0, 0, c.trace, &io), VmFile) << c.name;
        EXPECT_EQ(m.stop, Stop::Io) << c.name;
        EXPECT_EQ(m.msg, c.msg) << c.name;
        EXPECT_EQ(io.out, c.out) << c.name;
        EXPECT_EQ(m.steps, c.steps) << c.name;
        EXPECT_EQ(std::count(io.tr.begin(), io.tr.end(), '\n'), c.traced) << c.name;
    }
}

// A run leaves nothing behind for the next one in the same process.
TEST(kelmvm, runs_again) {
    // This program leaves A, R1 and SP changed and the word 1234 on the stack. If SP survived, the
    // POP in the second program would succeed and not report an empty stack.
    std::vector<uint8_t> first = bytes("19 01 34 12 1D 01 10 41 61 01 01");
    std::vector<uint8_t> second = bytes("13 00 F0 02 01 1E 02 01");
    std::string out[2], tr[2];
    for (int round = 0; round < 2; round++) {
        // One machine serves both runs of a round, so anything vmrun fails to clear would reach
        // the second program.
        Cpu m;
        Bufio a, b;
        // Traced in the second round only, as round is passed as the trace switch. The trace of
        // the other program must come out the same in both, which shows that a traced run before
        // it makes no difference.
        EXPECT_EQ(vmrun(&m, first.data(), first.size(), 0, 0, round, &a), VmOk);
        EXPECT_EQ(vmrun(&m, second.data(), second.size(), 0, 0, 1, &b), VmFault);
        EXPECT_EQ(a.out, "A");
        EXPECT_EQ(b.out, "0\n") << "memory and registers start cleared";
        EXPECT_EQ(m.msg, "stack underflow: a pop from the empty stack by the instruction at "
                         "0005H (byte 1EH)");
        tr[round] = b.tr;
    }
    EXPECT_EQ(tr[0], tr[1]);
}

// The machine's table is examples/INTER.PRO's, entry by entry, read as kelm's loader reads it.
TEST(kelmvm, table_is_the_profile) {
    FILE *f = std::fopen(KELM_SOURCE_DIR "/examples/INTER.PRO", "r");
    // ASSERT and not EXPECT, since scanpro and fclose below need an open file. KELM_SOURCE_DIR has
    // to be a string literal for the path above to join up.
    ASSERT_NE(f, nullptr);
    Proscan ps;
    scanpro(f, &ps);
    std::fclose(f);
    // Has to end the test on a mismatch, because the loop uses one index for both tables up to
    // ninsns.
    ASSERT_EQ(ps.ents.size(), ninsns);
    EXPECT_TRUE(ps.diags.empty());
    for (size_t i = 0; i < ninsns; i++) {
        // Entry i is held against entry i, so the order of the lines in the profile counts as well
        // as their content.
        EXPECT_EQ(ps.ents[i].mnemo, insns[i].mnemo) << i;
        EXPECT_EQ(ps.ents[i].code, int16_t(insns[i].code)) << insns[i].mnemo;
        EXPECT_EQ(ps.ents[i].data, insns[i].length) << insns[i].mnemo;
        EXPECT_EQ(ps.ents[i].form, insns[i].kinds) << insns[i].mnemo;
    }
}

// TEST_F takes the suite's name from the fixture class, so this empty class runs the tests on
// Scratch under the name vmcli.
class vmcli : public Scratch {};

static int cli(std::vector<const char *> args) {
    // A fresh array of pointers for each call, so the parser may reorder them. The texts
    // themselves must not be written to: they are string literals, and the cast only serves the
    // type of argv.
    std::vector<char *> argv;
    for (const char *a : args)
        argv.push_back(const_cast<char *>(a));
    // argv ends with a null pointer, as in main, but the count passed below leaves it out.
    argv.push_back(nullptr);
    return vmmain(int(args.size()), argv.data());
}

// The command line is read afresh at each run, even after one that stopped inside a group
// of short options.
TEST_F(vmcli, parses_again) {
    // The length 3 is needed because the image holds zero bytes; without it the string would end
    // after 40. The program is a JMP to itself at address 0, so a run of it can end only at a step
    // limit.
    writefile("LOOP.BIN", std::string("\x40\x00\x00", 3));
    // Rejected in the middle of the group, after t has been read. A parser that kept its place
    // would begin the next call inside these letters.
    EXPECT_EQ(cli({"kelmvm", "-tx", "LOOP.BIN"}), VmUsage);
    EXPECT_EQ(cli({"kelmvm", "-n", "3", "LOOP.BIN"}), VmLimit);
    // Options may also follow the file name, and a long one can take its value after an equals
    // sign. One trace line for each of the 5 steps is then expected in T.TXT.
    EXPECT_EQ(cli({"kelmvm", "LOOP.BIN", "--steps=5", "-T", "T.TXT"}), VmLimit);
    std::string trace = readfile("T.TXT");
    EXPECT_EQ(std::count(trace.begin(), trace.end(), '\n'), 5);
    // There is no image name among these arguments. The call after it must again start from a
    // clean parser, this time with "--" to end the options before the name.
    EXPECT_EQ(cli({"kelmvm", "-n3"}), VmUsage);
    EXPECT_EQ(cli({"kelmvm", "-n", "2", "--", "LOOP.BIN"}), VmLimit);
}
