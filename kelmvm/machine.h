// The example machine of examples/INTER.PRO: eight 16-bit registers, 64 KiB of memory, the
// zero and carry flags, a stack growing down from the top of memory, a console port and
// system calls. A run takes the image, reads its input bytes and writes its output and
// trace text through a Vmio, so that the command line, the tests and a playground each give
// their own.
#pragma once

#include "reader/reader.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace kelm {

inline constexpr uint32_t MemSize = 0x10000;        // bytes of memory: every 16-bit address
inline constexpr int NumRegs = 8;                   // registers 0 to 7; register 0 is A
inline constexpr uint8_t ConsolePort = 1;           // the only port: standard input and output
inline constexpr uint16_t EndOfInput = 0xFFFF;      // what IN reads once input is over
inline constexpr uint64_t DefaultLimit = 10000000;  // steps a run may take by default

// The opcodes, as INTER.PRO gives them; the high digit groups them as the profile does.
enum class Op : uint8_t {
    Nop = 0x00,
    Halt = 0x01,
    Sys = 0x02,
    Ldb = 0x10,
    Ldw = 0x11,
    Ldl = 0x12,
    Lda = 0x13,
    Ldab = 0x14,
    Ldal = 0x15,
    Sta = 0x16,
    Stab = 0x17,
    Stal = 0x18,
    Ldr = 0x19,
    Mov = 0x1A,
    Ldx = 0x1B,
    Stx = 0x1C,
    Push = 0x1D,
    Pop = 0x1E,
    Sti = 0x1F,
    Add = 0x20,
    Addi = 0x21,
    Sub = 0x22,
    Subi = 0x23,
    Mul = 0x24,
    Div = 0x25,
    And = 0x26,
    Or = 0x27,
    Xor = 0x28,
    Not = 0x29,
    Shl = 0x2A,
    Shr = 0x2B,
    Inc = 0x2C,
    Dec = 0x2D,
    Cmp = 0x30,
    Cmpi = 0x31,
    Jmp = 0x40,
    Jz = 0x41,
    Jnz = 0x42,
    Jc = 0x43,
    Br = 0x48,
    Bz = 0x49,
    Bnz = 0x4A,
    Bc = 0x4B,
    Call = 0x50,
    Callr = 0x51,
    Ret = 0x52,
    In = 0x60,
    Out = 0x61,
};

// The system calls, by the byte of SYS.
enum class Syscall : uint8_t {
    Exit = 0,  // end the run; the low byte of A is the exit status
    Show = 1,  // write A in decimal and a line feed to the output
};

// How a run ended; Io when the console or the trace could not be read or written.
enum class Stop : uint8_t { Running, Halt, Exit, Fault, Limit, Io };

// The exit statuses of kelmvm; a SYS 0 exit gives the program's own.
inline constexpr int VmOk = 0;      // HALT
inline constexpr int VmFile = 1;    // the image cannot be read or is not fit to run; an I/O error
inline constexpr int VmUsage = 2;   // a usage error
inline constexpr int VmFault = 3;   // the machine stopped on a fault
inline constexpr int VmLimit = 4;   // the step limit ended a run that did not halt
inline constexpr int VmMemory = 6;  // memory ran out

// Each of the machine's own exit statuses, for a page or a script that tells them apart; a
// SYS 0 exit ends with any other status, or with one of these.
struct Vmstatus {
    int status;
    const char *name;  // one word: "halt", "file", "usage", "fault", "limit", "memory"
    const char *text;  // what ended the run, as a sentence's predicate ("ran to its HALT")
};
extern const Vmstatus vmstatuses[];
extern const size_t nvmstatuses;

// The part of the machine that carries an instruction out.
enum class Unit : uint8_t { Control, Loads, Registers, Alu, Transfer, Ports };

// One instruction as the profile lists it: the length field keeps its 80 for a relative
// word, and the kinds are two bits an operand, the first lowest.
struct Insn {
    const char *mnemo;  // as written in INTER.PRO
    Op code;            // the opcode byte
    uint8_t length;     // the length field: bytes with the opcode, plus 80H when relative
    uint8_t kinds;      // the operand kinds field
    Unit unit;          // what carries it out
};

// Every instruction of the machine, in the profile's order.
extern const Insn insns[];
extern const size_t ninsns;

// The machine and how its run stands.
struct Cpu {
    uint16_t r[NumRegs];       // the registers; r[0] is the accumulator A
    uint32_t pc;               // the next instruction; 10000H once execution ran off the end
    uint32_t sp;               // the last word pushed; 10000H while the stack is empty
    int z, c;                  // the zero and carry flags, 0 or 1
    std::vector<uint8_t> mem;  // MemSize bytes
    uint64_t steps;            // instructions executed
    uint32_t at;               // address of the instruction under way
    Stop stop;                 // how the run ended; Running while it goes on
    int status;                // the exit status once it has ended
    std::string msg;           // what ended a fault, the limit or an I/O failure, no "kelmvm: "
};

// Where a run's input comes from and its output and trace go. A failure stops the machine at
// once with status VmFile, and err says what failed.
struct Vmio {
    virtual ~Vmio() = default;
    // The next input byte, -1 at the end, -2 on failure.
    virtual int get() = 0;
    // One byte of output; 0 on failure.
    virtual int put(uint8_t c) = 0;
    // One trace line, line feed included; 0 on failure.
    virtual int trace(const std::string &line) = 0;
    std::string err;  // what failed, no "kelmvm: " or line end
};

// The next input byte of the file in (named name, for the message), as Vmio::get gives it:
// -2 after a read error, with the reason in *err.
int vmgetbyte(FILE *in, const std::string &name, std::string *err);

// A Vmio on memory: the input bytes given, the output and the trace kept as text.
struct Bufio : Vmio {
    std::string in;   // the input bytes
    size_t at = 0;    // the next one to read
    std::string out;  // what the program wrote
    std::string tr;   // the trace
    int get() override { return at < in.size() ? (unsigned char)in[at++] : -1; }
    int put(uint8_t c) override {
        out += char(c);
        return 1;
    }
    int trace(const std::string &line) override {
        tr += line;
        return 1;
    }
};

// Sets the machine up: memory cleared, the n bytes of the image at address 0, the registers
// and flags 0, the stack empty, PC at start.
void vmreset(Cpu *m, const uint8_t *image, size_t n, uint16_t start);
// Ends the run because the console or the trace failed, as io->err says.
void iofail(Cpu *m, const Vmio &io);
// Executes the instruction at PC; 0 once the machine has stopped (m->stop says how).
int vmstep(Cpu *m, Vmio *io);
// Steps until the machine stops (0) or has made limit steps in all (1; 0: no limit).
int vmstepto(Cpu *m, Vmio *io, uint64_t limit);
// A whole run of the image (at most MemSize bytes) from start, for at most limit steps (0:
// no limit), each step traced to io when trace is set; the exit status, the message in m->msg.
int vmrun(Cpu *m, const uint8_t *image, size_t n, uint16_t start, uint64_t limit, int trace,
          Vmio *io);
// What a trace line needs of the machine before a step, since the step may change it all.
struct Before {
    uint32_t at;          // the instruction's address
    uint8_t code[8];      // the bytes there, as many as memory holds (MaxLength at most)
    size_t n;             // how many
    uint16_t r[NumRegs];  // the registers
    uint32_t sp;          // the stack pointer
    int z, c;             // the flags
};
inline constexpr size_t MaxLength = 5;  // bytes of the longest instruction

// Notes the machine as it stands before a step.
Before before(const Cpu &m);
// Fills p with the machine's instructions and maps their opcodes in map, which refers to p.
void vmtables(Profile *p, Opmap *map);
// The trace line of the step taken since b: address, bytes, the instruction as the
// disassembler writes it, and the registers and flags that changed, with the line feed.
std::string traceline(const Opmap &map, const Before &b, const Cpu &after);
// The instruction that b's bytes hold, as a trace line begins: address, bytes, and its text
// as kelmdump -d writes it; *len is its length in bytes. The debugger shows PC by it.
std::string insnline(const Opmap &map, const Before &b, size_t *len);

// Reads the image or object file fn (an object when its name ends in .OBJ, in any case) for
// a run: its code in in, its start address in *start; 0 with the reason in *why ("FN: ...")
// when it cannot be read, is no object file as kelm writes it or does not fit in memory.
int vmload(const char *fn, Input *in, uint16_t *start, std::string *why);
// Makes the bytes in in->raw a program to run, as an object file when in->isobj: its code and
// where it starts (*start). 0 when they are none, or do not fit in memory, with why in *why
// (beginning with in->fn).
int vmimage(Input *in, uint16_t *start, std::string *why);

// One whole run of kelmvm with this command line, on the standard streams; the exit status.
int vmmain(int argc, char **argv);

}  // namespace kelm
