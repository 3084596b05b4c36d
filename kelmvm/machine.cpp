// The instructions of the example machine and one step of it: fetch, operands, effect.
#include "kelmvm/machine.h"

#include "base/hints.h"
#include "base/text.h"
#include "reader/reader.h"

#include <algorithm>
#include <string>

namespace kelm {

// ORDER INTER.PRO: the entries as examples/INTER.PRO lists them, which a test holds it to.
constexpr Insn insns[] = {
    {"NOP",   Op::Nop,   0x01, 0x00, Unit::Control  },
    {"HALT",  Op::Halt,  0x01, 0x00, Unit::Control  },
    {"SYS",   Op::Sys,   0x02, 0x01, Unit::Control  },
    {"LDB",   Op::Ldb,   0x02, 0x01, Unit::Loads    },
    {"LDW",   Op::Ldw,   0x03, 0x02, Unit::Loads    },
    {"LDL",   Op::Ldl,   0x05, 0x03, Unit::Loads    },
    {"LDA",   Op::Lda,   0x03, 0x02, Unit::Loads    },
    {"LDAB",  Op::Ldab,  0x03, 0x02, Unit::Loads    },
    {"LDAL",  Op::Ldal,  0x03, 0x02, Unit::Loads    },
    {"STA",   Op::Sta,   0x03, 0x02, Unit::Loads    },
    {"STAB",  Op::Stab,  0x03, 0x02, Unit::Loads    },
    {"STAL",  Op::Stal,  0x03, 0x02, Unit::Loads    },
    {"STI",   Op::Sti,   0x05, 0x0A, Unit::Loads    },
    {"LDR",   Op::Ldr,   0x04, 0x09, Unit::Registers},
    {"MOV",   Op::Mov,   0x03, 0x05, Unit::Registers},
    {"LDX",   Op::Ldx,   0x02, 0x01, Unit::Loads    },
    {"STX",   Op::Stx,   0x02, 0x01, Unit::Loads    },
    {"PUSH",  Op::Push,  0x02, 0x01, Unit::Registers},
    {"POP",   Op::Pop,   0x02, 0x01, Unit::Registers},
    {"INC",   Op::Inc,   0x02, 0x01, Unit::Registers},
    {"DEC",   Op::Dec,   0x02, 0x01, Unit::Registers},
    {"ADD",   Op::Add,   0x02, 0x01, Unit::Alu      },
    {"ADDI",  Op::Addi,  0x03, 0x02, Unit::Alu      },
    {"SUB",   Op::Sub,   0x02, 0x01, Unit::Alu      },
    {"SUBI",  Op::Subi,  0x03, 0x02, Unit::Alu      },
    {"MUL",   Op::Mul,   0x02, 0x01, Unit::Alu      },
    {"DIV",   Op::Div,   0x02, 0x01, Unit::Alu      },
    {"AND",   Op::And,   0x03, 0x02, Unit::Alu      },
    {"OR",    Op::Or,    0x03, 0x02, Unit::Alu      },
    {"XOR",   Op::Xor,   0x03, 0x02, Unit::Alu      },
    {"NOT",   Op::Not,   0x01, 0x00, Unit::Alu      },
    {"SHL",   Op::Shl,   0x02, 0x01, Unit::Alu      },
    {"SHR",   Op::Shr,   0x02, 0x01, Unit::Alu      },
    {"CMP",   Op::Cmp,   0x02, 0x01, Unit::Alu      },
    {"CMPI",  Op::Cmpi,  0x03, 0x02, Unit::Alu      },
    {"JMP",   Op::Jmp,   0x03, 0x02, Unit::Transfer },
    {"JZ",    Op::Jz,    0x03, 0x02, Unit::Transfer },
    {"JNZ",   Op::Jnz,   0x03, 0x02, Unit::Transfer },
    {"JC",    Op::Jc,    0x03, 0x02, Unit::Transfer },
    {"BR",    Op::Br,    0x83, 0x02, Unit::Transfer },
    {"BZ",    Op::Bz,    0x83, 0x02, Unit::Transfer },
    {"BNZ",   Op::Bnz,   0x83, 0x02, Unit::Transfer },
    {"BC",    Op::Bc,    0x83, 0x02, Unit::Transfer },
    {"CALL",  Op::Call,  0x03, 0x02, Unit::Transfer },
    {"CALLR", Op::Callr, 0x83, 0x02, Unit::Transfer },
    {"RET",   Op::Ret,   0x01, 0x00, Unit::Transfer },
    {"IN",    Op::In,    0x02, 0x01, Unit::Ports    },
    {"OUT",   Op::Out,   0x02, 0x01, Unit::Ports    },
};
constexpr size_t ninsns = sizeof insns / sizeof insns[0];

static constexpr uint8_t RelFlag = 0x80;  // in the length field: the word counts from its end
static constexpr uint8_t LenMask = 0x7F;  // in the length field: the bytes

// For each opcode byte its entry's index, -1 when it is no instruction.
struct Opindex {
    int8_t at[256];
};
static constexpr Opindex makeindex() {
    Opindex x{};
    for (int8_t &e : x.at)
        e = -1;
    for (size_t i = 0; i < ninsns; i++)
        x.at[uint8_t(insns[i].code)] = int8_t(i);
    return x;
}
static constexpr Opindex opindex = makeindex();

// The instruction under way: its entry, its operands as read, where the next one starts.
struct Step {
    const Insn *in;
    uint32_t opd[2];  // the operands in order, each as wide as its kind
    uint32_t next;    // the address after its last byte
};

static const Insn *entry(uint8_t code) {
    return opindex.at[code] < 0 ? nullptr : &insns[opindex.at[code]];
}

// Ends the run on a fault of the instruction under way, naming it by address and opcode.
static void fault(Cpu *m, const std::string &what) {
    m->stop = Stop::Fault;
    m->status = VmFault;
    m->msg = what + " by the instruction at " + hexh(m->at, 4) + " (byte " +
             hexh(m->mem[m->at], 2) + ")";
}

// 1 when the n bytes at a are memory; else a fault.
static int inmem(Cpu *m, uint32_t a, uint32_t n) {
    if (a + n <= MemSize) return 1;
    fault(m, "access outside memory: " + std::to_string(n) + " bytes at " + hexh(a, 4));
    return 0;
}

// The n bytes at a, low byte first.
static uint32_t peek(const Cpu &m, uint32_t a, int n) {
    uint32_t v = 0;
    for (int k = n - 1; k >= 0; k--)
        v = v << 8 | m.mem[a + uint32_t(k)];
    return v;
}

static int rd(Cpu *m, uint32_t a, int n, uint32_t *v) {
    if (!inmem(m, a, uint32_t(n))) return 0;
    *v = peek(*m, a, n);
    return 1;
}

static int wr(Cpu *m, uint32_t a, int n, uint32_t v) {
    if (!inmem(m, a, uint32_t(n))) return 0;
    for (int k = 0; k < n; k++, v >>= 8)
        m->mem[a + uint32_t(k)] = uint8_t(v);
    return 1;
}

// The register that an operand byte names, or null after a fault.
static uint16_t *reg(Cpu *m, uint32_t b) {
    if (b < NumRegs) return &m->r[b];
    fault(m, "no register " + std::to_string(b));
    return nullptr;
}

// The stack: a push goes below the last word pushed, a pop takes the last word back.
static int push(Cpu *m, uint16_t v) {
    if (m->sp < 2) {
        fault(m, "stack overflow: a push below address 0");
        return 0;
    }
    m->sp -= 2;
    return wr(m, m->sp, 2, v);
}

static int pop(Cpu *m, uint16_t *v) {
    if (m->sp >= MemSize) {
        fault(m, "stack underflow: a pop from the empty stack");
        return 0;
    }
    *v = uint16_t(peek(*m, m->sp, 2));
    m->sp += 2;
    return 1;
}

// A result into A with its flags: zero when the 16 bits are 0, carry as given.
static void result(Cpu *m, uint32_t v, int carry) {
    m->r[0] = uint16_t(v);
    m->z = m->r[0] == 0;
    m->c = carry;
}

void iofail(Cpu *m, const Vmio &io) {
    m->stop = Stop::Io;
    m->status = VmFile;
    m->msg = io.err;
}

// HALT, SYS and NOP.
static void control(Cpu *m, const Step &s, Vmio *io) {
    if (s.in->code == Op::Halt) {
        m->stop = Stop::Halt;
        m->status = VmOk;
    } else if (s.in->code == Op::Sys && s.opd[0] == uint32_t(Syscall::Exit)) {
        m->stop = Stop::Exit;
        m->status = m->r[0] & 0xFF;
    } else if (s.in->code == Op::Sys && s.opd[0] == uint32_t(Syscall::Show)) {
        for (char ch : std::to_string(m->r[0]) + "\n")
            if (!io->put(uint8_t(ch))) return iofail(m, *io);
    } else if (s.in->code == Op::Sys) {
        fault(m, "no system call " + std::to_string(s.opd[0]));
    }
}

// The loads and stores of A, by an address in the instruction or in a register.
static void loadstore(Cpu *m, const Step &s) {
    uint16_t &a = m->r[0], *r;
    uint32_t v = 0, at = s.opd[0];
    switch (s.in->code) {
    case Op::Ldb:
    case Op::Ldw: a = uint16_t(s.opd[0]); break;
    case Op::Ldl: a = uint16_t(s.opd[0]), m->r[1] = uint16_t(s.opd[0] >> 16); break;
    case Op::Lda:
        if (rd(m, at, 2, &v)) a = uint16_t(v);
        break;
    case Op::Ldab:
        if (rd(m, at, 1, &v)) a = uint16_t(v);
        break;
    case Op::Ldal:
        if (rd(m, at, 4, &v)) a = uint16_t(v), m->r[1] = uint16_t(v >> 16);
        break;
    case Op::Sta: wr(m, at, 2, a); break;
    case Op::Stab: wr(m, at, 1, a & 0xFFu); break;
    case Op::Stal: wr(m, at, 4, uint32_t(m->r[1]) << 16 | a); break;
    case Op::Sti: wr(m, at, 2, s.opd[1]); break;
    case Op::Ldx:
        if ((r = reg(m, s.opd[0])) && rd(m, *r, 1, &v)) a = uint16_t(v);
        break;
    case Op::Stx:
        if ((r = reg(m, s.opd[0]))) wr(m, *r, 1, a & 0xFFu);
        break;
    default: break;
    }
}

// The register moves, the stack, INC and DEC.
static void registers(Cpu *m, const Step &s) {
    uint16_t *r = reg(m, s.opd[0]), *from, v;
    if (!r) return;
    switch (s.in->code) {
    case Op::Ldr: *r = uint16_t(s.opd[1]); break;
    case Op::Mov:
        if ((from = reg(m, s.opd[1]))) *r = *from;
        break;
    case Op::Push: push(m, *r); break;
    case Op::Pop:
        if (pop(m, &v)) *r = v;
        break;
    case Op::Inc: *r = uint16_t(*r + 1u); break;
    case Op::Dec:
        *r = uint16_t(*r - 1u);
        m->z = *r == 0;
        break;
    default: break;
    }
}

// The shifts: the carry is the last bit shifted out, 0 when none is.
static void shift(Cpu *m, Op code, uint32_t n) {
    uint32_t a = m->r[0];
    if (code == Op::Shl)
        result(m, n < 16 ? a << n : 0, n >= 1 && n <= 16 ? int(a >> (16 - n) & 1) : 0);
    else
        result(m, n < 16 ? a >> n : 0, n >= 1 && n <= 16 ? int(a >> (n - 1) & 1) : 0);
}

// The operation on A and a register's or the instruction's word; a compare keeps A.
static void arith(Cpu *m, Op code, uint32_t b) {
    uint32_t a = m->r[0];
    switch (code) {
    case Op::Add:
    case Op::Addi: result(m, a + b, a + b > 0xFFFF); break;
    case Op::Sub:
    case Op::Subi: result(m, a - b, a < b); break;
    case Op::Cmp:
    case Op::Cmpi:
        m->z = a == b;
        m->c = a < b;
        break;
    case Op::Mul: result(m, a * b, a * b > 0xFFFF); break;
    case Op::Div:
        if (b == 0)
            fault(m, "division by zero");
        else
            result(m, a / b, 0);
        break;
    case Op::And: result(m, a & b, 0); break;
    case Op::Or: result(m, a | b, 0); break;
    case Op::Xor: result(m, a ^ b, 0); break;
    case Op::Not: result(m, ~a, 0); break;
    default: shift(m, code, b); break;
    }
}

// Arithmetic and logic, with the register operands read first.
static void alu(Cpu *m, const Step &s) {
    Op code = s.in->code;
    uint16_t *r;
    if (code == Op::Add || code == Op::Sub || code == Op::Mul || code == Op::Div ||
        code == Op::Cmp) {
        if ((r = reg(m, s.opd[0]))) arith(m, code, *r);
        return;
    }
    arith(m, code, s.opd[0]);
}

// The jumps, the branches and the subroutines; a relative word counts from the address
// after it, which is the end of the instruction, and wraps within the 64 KiB.
static void transfer(Cpu *m, const Step &s) {
    Op code = s.in->code;
    uint32_t to = s.in->length & RelFlag ? (s.next + s.opd[0]) & 0xFFFFu : s.opd[0];
    uint16_t back = 0;
    int taken = 1;
    switch (code) {
    case Op::Jz:
    case Op::Bz: taken = m->z; break;
    case Op::Jnz:
    case Op::Bnz: taken = !m->z; break;
    case Op::Jc:
    case Op::Bc: taken = m->c; break;
    case Op::Call:
    case Op::Callr: taken = push(m, uint16_t(s.next)); break;
    case Op::Ret: taken = pop(m, &back), to = back; break;
    default: break;
    }
    if (taken) m->pc = to;
}

// The console port: IN reads a byte of input, OUT writes the low byte of A.
static void ports(Cpu *m, const Step &s, Vmio *io) {
    if (s.opd[0] != ConsolePort) return fault(m, "no port " + std::to_string(s.opd[0]));
    if (s.in->code == Op::Out) {
        if (!io->put(uint8_t(m->r[0]))) iofail(m, *io);
        return;
    }
    int c = io->get();
    if (c < -1) return iofail(m, *io);
    m->r[0] = c < 0 ? EndOfInput : uint16_t(c);
}

// The operands of the instruction at at, by its kinds, each low byte first.
static Step operands(const Cpu &m, const Insn *in, uint32_t at) {
    Step s{
        in, {0, 0},
         at + (in->length & LenMask)
    };
    static const int width[] = {0, 1, 2, 4};
    uint32_t p = at + 1;
    for (int k = 0, kinds = in->kinds; k < 2 && (kinds & 3); k++, kinds >>= 2) {
        s.opd[k] = peek(m, p, width[kinds & 3]);
        p += uint32_t(width[kinds & 3]);
    }
    return s;
}

static void execute(Cpu *m, const Step &s, Vmio *io) {
    switch (s.in->unit) {
    case Unit::Control: control(m, s, io); break;
    case Unit::Loads: loadstore(m, s); break;
    case Unit::Registers: registers(m, s); break;
    case Unit::Alu: alu(m, s); break;
    case Unit::Transfer: transfer(m, s); break;
    case Unit::Ports: ports(m, s, io); break;
    }
}

void vmreset(Cpu *m, const uint8_t *image, size_t n, uint16_t start) {
    *m = Cpu();
    m->mem.assign(MemSize, 0);
    std::copy(image, image + (n < MemSize ? n : MemSize), m->mem.begin());
    m->pc = start;
    m->sp = MemSize;
}

static KELM_ALWAYS_INLINE int step(Cpu *m, Vmio *io) {
    if (m->stop != Stop::Running) return 0;
    if (m->pc >= MemSize) {
        // the instruction before, whose last byte was the last of memory, is to blame
        fault(m, "execution ran past the end of memory, to " + hexh(m->pc, 4) + ",");
        return 0;
    }
    m->at = m->pc;
    const Insn *in = entry(m->mem[m->at]);
    if (!in) {
        m->stop = Stop::Fault;
        m->status = VmFault;
        m->msg = "no instruction at " + hexh(m->at, 4) + ": byte " + hexh(m->mem[m->at], 2);
        return 0;
    }
    if (!inmem(m, m->at, in->length & LenMask)) return 0;
    Step s = operands(*m, in, m->at);
    m->pc = s.next;
    execute(m, s, io);
    // an instruction that faulted or could not do its I/O did not take place
    if (m->stop == Stop::Fault || m->stop == Stop::Io) {
        m->pc = m->at;
        return 0;
    }
    m->steps++;
    return m->stop == Stop::Running;
}

int vmstep(Cpu *m, Vmio *io) { return step(m, io); }

// The run without a trace steps here, with the step inlined: vmstep, which the debugger and
// its record call too, stays out of line, and a call of it for each step would cost the
// plain machine a tenth of its speed.
int vmstepto(Cpu *m, Vmio *io, uint64_t limit) {
    while (!(limit && m->steps >= limit))
        if (!step(m, io)) return 0;
    return 1;
}

}  // namespace kelm
