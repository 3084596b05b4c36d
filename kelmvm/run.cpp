// A whole run of the machine, and the trace of each step.
#include "kelmvm/machine.h"
#include "profile/profile.h"
#include "reader/reader.h"

#include <cstdio>
#include <string>

namespace kelm {

static const size_t bytescol = 6;  // where the bytes start on a trace line
static const size_t textcol = 22;  // where the instruction starts
static const size_t regscol = 46;  // where the changes start

Before before(const Cpu &m) {
    Before b{};
    b.at = m.pc;
    for (b.n = 0; b.n < MaxLength && m.pc + b.n < MemSize; b.n++)
        b.code[b.n] = m.mem[m.pc + b.n];
    for (int i = 0; i < NumRegs; i++)
        b.r[i] = m.r[i];
    b.sp = m.sp;
    b.z = m.z;
    b.c = m.c;
    return b;
}

// The trace shows each instruction as kelmdump -d does, through a profile filled from the
// machine's own table.
void vmtables(Profile *p, Opmap *map) {
    proclear(*p);
    for (size_t i = 0; i < ninsns; i++)
        proadd(*p, insns[i].mnemo, int16_t(insns[i].code), insns[i].length, insns[i].kinds);
    mapops(*p, map);
}

static void padto(std::string *s, size_t col) {
    *s += std::string(s->size() < col ? col - s->size() : 1, ' ');
}

// " NAME=VALUE" for each register and flag that differs between b and m.
static std::string changes(const Before &b, const Cpu &m) {
    std::string s;
    for (int i = 0; i < NumRegs; i++)
        if (b.r[i] != m.r[i])
            s += (i ? " R" + std::to_string(i) : std::string(" A")) + "=" + hexh(m.r[i], 4);
    if (b.sp != m.sp) s += " SP=" + hexh(m.sp, 4);
    if (b.z != m.z) s += " Z=" + std::to_string(m.z);
    if (b.c != m.c) s += " C=" + std::to_string(m.c);
    return s;
}

std::string insnline(const Opmap &map, const Before &b, size_t *len) {
    char at[8];
    std::snprintf(at, sizeof at, "%04X", unsigned(b.at));
    std::string s = at, text;
    *len = decode(map, b.code, b.n, 0, b.at, &text);
    if (!*len) text = "DB " + hexh(b.code[0], 2), *len = 1;  // a profile that lacks the opcode
    padto(&s, bytescol);
    for (size_t k = 0; k < *len; k++) {
        char hex[4];
        std::snprintf(hex, sizeof hex, "%02X ", unsigned(b.code[k]));
        s += hex;
    }
    padto(&s, textcol);
    return s + text.substr(text.find_first_not_of(' '));
}

std::string traceline(const Opmap &map, const Before &b, const Cpu &after) {
    size_t len;
    std::string s = insnline(map, b, &len);
    std::string ch = changes(b, after);
    if (!ch.empty()) {
        padto(&s, regscol);
        s += ch.substr(1);
    }
    return s + "\n";
}

int vmrun(Cpu *m, const uint8_t *image, size_t n, uint16_t start, uint64_t limit, int trace,
          Vmio *io) {
    vmreset(m, image, n, start);
    Profile pro;
    Opmap map;
    if (trace)
        vmtables(&pro, &map);
    else if (!vmstepto(m, io, limit))
        return m->status;
    for (;;) {
        if (limit && m->steps >= limit) {
            m->stop = Stop::Limit;
            m->status = VmLimit;
            m->msg = "no HALT within " + std::to_string(limit) +
                     " steps; the next instruction is at " + hexh(m->pc, 4);
            break;
        }
        Before b = trace ? before(*m) : Before{};
        int more = vmstep(m, io);
        // an instruction that faulted or failed its I/O did not complete: it has no line
        if (trace && m->stop != Stop::Fault && m->stop != Stop::Io &&
            !io->trace(traceline(map, b, *m))) {
            iofail(m, *io);
            break;
        }
        if (!more) break;
    }
    return m->status;
}

}  // namespace kelm
