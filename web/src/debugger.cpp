// The playground's debugger: a session of the debuggers' core (the machine through its
// step-back record, the breakpoints, the frames, the steps by source line through the map
// kelm -G writes) that the page's debug worker drives a command at a time, each command in
// slices of steps, so that the page hears Pause between them.
#include "web/src/debugger.h"

#include "base/text.h"
#include "kelmvm/dbgcore.h"
#include "kelmvm/srcmap.h"
#include "reader/reader.h"

#include <cstdio>
#include <emscripten/emscripten.h>
#include <string>
#include <vector>

namespace {

// The core as the page has it: what it would say while the machine runs is kept for the
// next stop.
struct Pagecore : Dbgcore {
    std::string said;
    void notice(const std::string &s) override { said = s; }
};

struct Session {
    Input img;
    Bufio io;
    Pagecore c;
    Srcmap map;
    int mapped = 0;
    int cmd = -1;         // the command under way
    uint32_t target = 0;  // run to cursor: the address
    uint32_t ret = 0;     // step out: the return address and SP above it
    uint32_t retsp = 0;
    std::string msg;   // why the last command was refused
    std::string text;  // what the last string entry point returned
};
Session *s = nullptr;

void putfile(const char *path, const char *p, size_t n) {
    FILE *f = std::fopen(path, "wb");
    if (!f) return;
    std::fwrite(p, 1, n, f);
    std::fclose(f);
}

int back(int cmd) { return cmd == DbgBackstep || cmd == DbgBackstepi || cmd == DbgBackcont; }

// The page's reason for the core's.
int reason(const Halted &h) {
    switch (h.why) {
    case Why::Done: return DbgDone;
    case Why::Breakpoint:
    case Why::Watchpoint: return DbgBreak;
    case Why::Ended: return s->c.m.stop == Stop::Fault ? DbgFault : DbgEnded;
    case Why::Io: return DbgFault;
    case Why::Slice: return -1;
    case Why::History: return DbgOldest;
    case Why::Notrunning:
        s->msg = "the program has ended: Restart runs it again, Step back goes back";
        return DbgRefused;
    default: s->msg = "the step-back record is off"; return DbgRefused;
    }
}

const char *keep(std::string t) {
    s->text = std::move(t);
    return s->text.c_str();
}

}  // namespace

extern "C" {

EMSCRIPTEN_KEEPALIVE int webdbgstart(const char *fn, const char *in, const char *mapfn) {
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
    Pagecore &c = s->c;
    c.image = s->img.raw.data(), c.n = s->img.raw.size(), c.start = 0;
    c.io = &s->io;
    c.limit = 0;  // Pause ends a run that does not stop
    vmtables(&c.pro, &c.map);
    dbgrestart(c);
    // without its map the session goes by address
    if (*mapfn && readmap(mapfn, &s->map, &why)) s->mapped = 1, dbgsetmap(c, &s->map);
    if (*mapfn && !s->mapped) s->msg = why;
    return 0;
}

EMSCRIPTEN_KEEPALIVE int webdbgaddr(const char *file, int line) {
    if (!s || !s->mapped) return -1;
    try {
        std::vector<uint32_t> at = dbglineaddrs(s->c, file, &line);
        return at.empty() ? -1 : int(at[0]);
    } catch (const Refused &) {
        return -1;
    }
}

EMSCRIPTEN_KEEPALIVE int webdbgbreakline(const char *file, int line) {
    if (!s || !s->mapped) return 0;
    try {
        // a line stops the machine where it is entered, not at each instruction of it: at the
        // first of each run of its addresses (a macro's expansion is one run)
        Srcpos p, q;
        for (uint32_t a : dbglineaddrs(s->c, file, &line))
            if (a == 0 || !dbgplace(s->c, a - 1, &q) || !dbgplace(s->c, a, &p) ||
                q.line != p.line || q.file != p.file)
                s->c.bps.push_back({s->c.nextnum++, 0, a, "", 0, 0});
    } catch (const Refused &) {
        return 0;
    }
    dbgremark(s->c);
    return line;
}

EMSCRIPTEN_KEEPALIVE void webdbgnobreaks() {
    if (!s) return;
    s->c.bps.clear();
    dbgremark(s->c);
}

EMSCRIPTEN_KEEPALIVE int webdbgcmd(int cmd, double arg) {
    if (!s) return DbgRefused;
    Pagecore &c = s->c;
    s->msg.clear(), c.said.clear();
    if (cmd < DbgCont || cmd > DbgBackcont) {
        s->msg = "no such command";
        return DbgRefused;
    }
    if (!back(cmd) && (c.m.stop == Stop::Halt || c.m.stop == Stop::Exit)) {
        s->msg = "the program has ended: Restart runs it again, Step back goes back";
        return DbgRefused;
    }
    if (cmd == DbgOut) {
        if (c.frames.empty()) {
            s->msg = "Step out needs a CALL under way";
            return DbgRefused;
        }
        s->ret = c.frames.back().call + 3, s->retsp = c.frames.back().sp + 2;
    }
    s->cmd = cmd, s->target = uint32_t(arg);
    c.ran = 0;
    if (cmd == DbgStep || cmd == DbgNext) dbglinestart(c, cmd == DbgNext);
    return 0;
}

EMSCRIPTEN_KEEPALIVE int webdbggo(double budget) {
    if (!s || s->cmd < 0) return DbgRefused;
    Pagecore &c = s->c;
    uint64_t n = budget < 1 ? 1 : uint64_t(budget);
    Halted h{Why::Done};
    switch (s->cmd) {
    case DbgCont: h = dbgforward(c, Goal::Forever, 0, 0, 0, n); break;
    case DbgStep:
    case DbgNext: h = dbglinestep(c, n); break;
    case DbgOut: h = dbgforward(c, Goal::Return, 0, s->ret, s->retsp, n); break;
    case DbgTo: h = dbgforward(c, Goal::Address, 0, s->target, 0, n); break;
    case DbgStepi: h = dbgforward(c, Goal::Steps, 1, 0, 0, 0); break;
    case DbgBackstep: h = dbglineback(c, 0); break;  // into CALLs, as Step goes
    case DbgBackstepi: h = dbgbackward(c, Goal::Steps, 1); break;
    default: h = dbgbackward(c, Goal::Forever, 0); break;
    }
    int why = reason(h);
    if (why >= 0) s->cmd = -1;
    return why;
}

EMSCRIPTEN_KEEPALIVE double webdbgget(int k) {
    if (!s) return 0;
    const Cpu &m = s->c.m;
    const Record &r = s->c.rec;
    if (k >= 0 && k < NumRegs) return m.r[k];
    switch (k) {
    case DbgPc: return m.pc;
    case DbgSp: return m.sp;
    case DbgZ: return m.z;
    case DbgC: return m.c;
    case DbgSteps: return double(m.steps);
    case DbgStop: return int(m.stop);
    case DbgStatus: return m.status;
    case DbgPast: return double(r.past.size());
    case DbgAhead: return double(r.ahead.size());
    case DbgFull: return r.full;
    case DbgBound: return double(r.bound);
    case DbgOutahead: return double(r.outahead.size());
    case DbgTaken: return double(s->c.ran);
    case DbgAt: return m.at;
    case DbgMapped: return s->mapped;
    case DbgDepth: return double(s->c.frames.size());
    default: return 0;
    }
}

EMSCRIPTEN_KEEPALIVE const char *webdbgmsg() {
    if (!s) return "";
    return keep(!s->msg.empty() ? s->msg : !s->c.m.msg.empty() ? s->c.m.msg : s->c.said);
}

EMSCRIPTEN_KEEPALIVE const char *webdbgwhere() {
    if (!s) return "";
    const Cpu &m = s->c.m;
    if (m.pc >= MemSize) return keep("PC is " + hexw(m.pc) + ", past the end of memory");
    size_t len;
    return keep(insnline(s->c.map, dbgat(m, m.pc), &len));
}

EMSCRIPTEN_KEEPALIVE const char *webdbgplace(int at) {
    Srcpos p;
    if (!s || at < 0) return "";
    // PC in data (a jump gone astray) stands at the statement that put the byte there
    const Maprange *r = s->mapped ? s->map.at(uint32_t(at)) : nullptr;
    if (!dbgplace(s->c, uint32_t(at), &p)) {
        if (!r) return "";
        p = r->shown();
    }
    std::string t = p.file + "\n" + std::to_string(p.line);
    // a line of a macro's expansion: the macro and its body line, shown as an inner frame
    if (r && r->expanded) t += "\n" + r->macro + "\n" + std::to_string(r->bodyline);
    return keep(t);
}

EMSCRIPTEN_KEEPALIVE const char *webdbgfollow(const char *text) {
    if (!s) return "";
    try {
        return keep(std::to_string(dbgaddress(s->c, text)));
    } catch (const Refused &r) {
        return keep("!" + r.msg);
    }
}

EMSCRIPTEN_KEEPALIVE void webdbgsnap() {
    if (!s) return;
    const Cpu &m = s->c.m;
    putfile(dbgmem, reinterpret_cast<const char *>(m.mem.data()), m.mem.size());
    putfile(dbgout, s->io.out.data(), s->io.out.size());
}

EMSCRIPTEN_KEEPALIVE void webdbgend() {
    delete s;
    s = nullptr;
}
}
