// The playground's debugger: a session on the example machine that the page's debug worker
// drives, a command at a time and each command in slices of steps, so that the page hears
// Pause between them. The machine and its step-back record are kelmvm's own; what is the
// page's is the session's goal (a source line, a return, an address) and its breakpoints.
// Lines are known here only as numbers: the page says which line each address belongs to.
#include "web/src/debugger.h"

#include "base/text.h"
#include "kelmvm/machine.h"
#include "kelmvm/record.h"
#include "reader/reader.h"

#include <algorithm>
#include <cstdio>
#include <emscripten/emscripten.h>
#include <string>
#include <vector>

namespace {

struct Session {
    Input img;
    Cpu m;
    Record rec;
    Bufio io;
    Profile pro;  // the machine's own, which map refers to
    Opmap map;
    std::vector<uint8_t> bp = std::vector<uint8_t>(MemSize, 0);
    std::vector<int32_t> line = std::vector<int32_t>(MemSize, -1);  // -1: no line known
    int haslines = 0;
    // the command under way
    int cmd = -1;
    uint64_t done = 0;    // steps it has taken
    int32_t line0 = -1;   // the line it started on
    uint32_t sp0 = 0;     // SP when it started
    uint32_t target = 0;  // run to cursor: the address
    int over = 0;         // stepping over a CALL: until PC is ret with SP back at oversp
    uint32_t ret = 0, oversp = 0;
    std::string msg;  // why the last command ended without reaching its goal, or was refused
};
Session *s = nullptr;

void putfile(const char *path, const char *p, size_t n) {
    FILE *f = std::fopen(path, "wb");
    if (!f) return;
    std::fwrite(p, 1, n, f);
    std::fclose(f);
}

// The first address of a line: where the line before it in memory is another one.
int linestart(uint32_t a) { return s->line[a] >= 0 && (a == 0 || s->line[a - 1] != s->line[a]); }

// A step by source lines stops where a line begins that is not the one it left, or where the
// same line begins again (a loop of one line); with no lines known, after every instruction.
int newline(uint32_t pc) {
    if (!s->haslines) return 1;
    if (pc >= MemSize || s->line[pc] < 0) return 0;
    return s->line[pc] != s->line0 || linestart(pc);
}

int iscall(const Cpu &m) {
    return m.pc < MemSize &&
           (m.mem[m.pc] == uint8_t(Op::Call) || m.mem[m.pc] == uint8_t(Op::Callr));
}

// One step forward through the record; the reason the command ends there, or -1.
int forward() {
    Cpu &m = s->m;
    uint32_t pc = m.pc, sp = m.sp;
    uint8_t op = pc < MemSize ? m.mem[pc] : 0;
    int call = iscall(m), dropped;
    recstep(&s->rec, &m, &dropped);
    if (m.stop != Stop::Running) return m.stop == Stop::Fault ? DbgFault : DbgEnded;
    s->done++;
    if (s->cmd == DbgStepi) return DbgDone;
    if (s->cmd == DbgNext && call && !s->over) {
        // the return address is the word the CALL pushed
        s->over = 1, s->oversp = sp, s->ret = m.mem[m.sp] | uint32_t(m.mem[m.sp + 1]) << 8;
    }
    if (s->over && m.pc == s->ret && m.sp >= s->oversp) s->over = 0;
    uint32_t at = m.pc;
    if (at < MemSize && s->bp[at]) return DbgBreak;
    switch (s->cmd) {
    case DbgStep: return newline(at) ? DbgDone : -1;
    case DbgNext: return !s->over && newline(at) ? DbgDone : -1;
    // the RET of the frame the command started in pops a word at or above its SP
    case DbgOut: return op == uint8_t(Op::Ret) && sp >= s->sp0 ? DbgDone : -1;
    case DbgTo: return at == s->target ? DbgDone : -1;
    default: return -1;
    }
}

// One step back; the reason the command ends there, or -1.
int backward() {
    Record &r = s->rec;
    if (r.past.empty()) return DbgOldest;
    recback(&r, &s->m);
    s->done++;
    uint32_t at = s->m.pc;
    if (s->cmd == DbgBackstepi) return DbgDone;
    if (s->cmd == DbgBackcont) return at < MemSize && s->bp[at] ? DbgBreak : -1;
    // back to where a line began: its first instruction, or where it was entered from
    // another line (the return of a CALL made inside a macro's expansion)
    if (!s->haslines) return DbgDone;
    int32_t here = at < MemSize ? s->line[at] : -1;
    if (here < 0) return r.past.empty() ? DbgOldest : -1;
    if (linestart(at) || r.past.empty()) return DbgDone;
    uint32_t from = r.past.back().before.pc;
    return from < MemSize && s->line[from] == here ? -1 : DbgDone;
}

}  // namespace

extern "C" {

EMSCRIPTEN_KEEPALIVE int webdbgstart(const char *fn, const char *in) {
    delete s;
    s = new Session;
    s->io.in = in;
    uint64_t size = 0;
    std::string why;
    int got = readraw(fn, MemSize, &s->img, &size, &why);
    if (got != 0) {
        s->msg = got < 0 ? why : s->img.fn + ": does not fit in memory";
        return VmFile;
    }
    vmtables(&s->pro, &s->map);
    vmreset(&s->m, s->img.raw.data(), s->img.raw.size(), 0);
    recstart(&s->rec, &s->m, &s->io);
    return 0;
}

EMSCRIPTEN_KEEPALIVE void webdbglines(int at, int n, int id) {
    if (!s) return;
    for (int k = 0; k < n && at + k < int(MemSize); k++)
        if (at + k >= 0) s->line[at + k] = id;
    s->haslines = 1;
}

EMSCRIPTEN_KEEPALIVE void webdbgbreak(int at, int on) {
    if (s && at >= 0 && at < int(MemSize)) s->bp[at] = uint8_t(on != 0);
}

EMSCRIPTEN_KEEPALIVE void webdbgnobreaks() {
    if (s) std::fill(s->bp.begin(), s->bp.end(), 0);
}

EMSCRIPTEN_KEEPALIVE int webdbgcmd(int cmd, double arg) {
    if (!s) return DbgRefused;
    Cpu &m = s->m;
    s->msg.clear();
    if (cmd < DbgCont || cmd > DbgBackcont) {
        s->msg = "no such command";
        return DbgRefused;
    }
    s->cmd = cmd, s->done = 0, s->over = 0, s->sp0 = m.sp, s->target = uint32_t(arg);
    s->line0 = m.pc < MemSize ? s->line[m.pc] : -1;
    int back = cmd == DbgBackstep || cmd == DbgBackstepi || cmd == DbgBackcont;
    if (!back && (m.stop == Stop::Halt || m.stop == Stop::Exit)) {
        s->msg = "the program has ended: Restart runs it again, Back steps back";
        return DbgRefused;
    }
    if (cmd == DbgOut && m.sp >= MemSize) {
        s->msg = "no CALL is under way: the stack is empty";
        return DbgRefused;
    }
    // a fault left the machine before the instruction: a step tries it again
    if (!back && m.stop != Stop::Running) m.stop = Stop::Running, m.status = 0, m.msg.clear();
    return 0;
}

EMSCRIPTEN_KEEPALIVE int webdbggo(double budget) {
    if (!s || s->cmd < 0) return DbgRefused;
    int back = s->cmd == DbgBackstep || s->cmd == DbgBackstepi || s->cmd == DbgBackcont;
    for (uint64_t n = 0; n < uint64_t(budget); n++) {
        int why = back ? backward() : forward();
        if (why >= 0) {
            s->cmd = -1;
            return why;
        }
    }
    return -1;
}

EMSCRIPTEN_KEEPALIVE double webdbgget(int k) {
    if (!s) return 0;
    const Cpu &m = s->m;
    if (k >= 0 && k < NumRegs) return m.r[k];
    switch (k) {
    case DbgPc: return m.pc;
    case DbgSp: return m.sp;
    case DbgZ: return m.z;
    case DbgC: return m.c;
    case DbgSteps: return double(m.steps);
    case DbgStop: return int(m.stop);
    case DbgStatus: return m.status;
    case DbgPast: return double(s->rec.past.size());
    case DbgAhead: return double(s->rec.ahead.size());
    case DbgFull: return s->rec.full;
    case DbgBound: return double(s->rec.bound);
    case DbgOutahead: return double(s->rec.outahead.size());
    case DbgTaken: return double(s->done);
    case DbgAt: return m.at;
    default: return 0;
    }
}

EMSCRIPTEN_KEEPALIVE const char *webdbgmsg() {
    static std::string t;
    t = !s ? "" : !s->msg.empty() ? s->msg : s->m.msg;
    return t.c_str();
}

EMSCRIPTEN_KEEPALIVE const char *webdbgwhere() {
    static std::string t;
    t.clear();
    if (!s) return "";
    const Cpu &m = s->m;
    if (m.pc >= MemSize) return (t = "PC is " + hexh(m.pc, 4) + ", past the end of memory").c_str();
    Before b{};
    b.at = m.pc;
    for (b.n = 0; b.n < MaxLength && m.pc + b.n < MemSize; b.n++)
        b.code[b.n] = m.mem[m.pc + b.n];
    size_t len;
    t = insnline(s->map, b, &len);
    return t.c_str();
}

EMSCRIPTEN_KEEPALIVE void webdbgsnap() {
    if (!s) return;
    putfile(dbgmem, reinterpret_cast<const char *>(s->m.mem.data()), s->m.mem.size());
    putfile(dbgout, s->io.out.data(), s->io.out.size());
}

EMSCRIPTEN_KEEPALIVE void webdbgend() {
    delete s;
    s = nullptr;
}
}
