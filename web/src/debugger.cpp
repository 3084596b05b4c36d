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

namespace kelm {

namespace {

// The core as the page has it: what it would say while the machine runs is kept for the
// next stop.
struct Pagecore : Dbgcore {
    std::string said;
    void notice(const std::string &what) override { said = what; }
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
Session *dbg = nullptr;  // the page's session, one a module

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
    case Why::Ended: return dbg->c.m.stop == Stop::Fault ? DbgFault : DbgEnded;
    case Why::Io: return DbgFault;
    case Why::Slice: return -1;
    case Why::History: return DbgOldest;
    case Why::Notrunning:
        dbg->msg = "the program has ended: Restart runs it again, Step back goes back";
        return DbgRefused;
    default: dbg->msg = "the step-back record is off"; return DbgRefused;
    }
}

const char *keep(std::string t) {
    dbg->text = std::move(t);
    return dbg->text.c_str();
}

}  // namespace

extern "C" {

EMSCRIPTEN_KEEPALIVE int webdbgstart(const char *fn, const char *in, const char *mapfn) {
    delete dbg;
    dbg = new Session;
    dbg->io.in = in;
    uint64_t size = 0;
    std::string why;
    int got = readraw(fn, MemSize, &dbg->img, &size, &why);
    if (got != 0) {
        dbg->msg = got < 0 ? why : dbg->img.fn + ": does not fit in memory";
        return VmFile;
    }
    Pagecore &c = dbg->c;
    c.image = dbg->img.raw.data(), c.n = dbg->img.raw.size(), c.start = 0;
    c.io = &dbg->io;
    c.limit = 0;  // Pause ends a run that does not stop
    vmtables(&c.pro, &c.map);
    dbgrestart(c);
    // without its map the session goes by address
    if (*mapfn && readmap(mapfn, &dbg->map, &why)) dbg->mapped = 1, dbgsetmap(c, &dbg->map);
    if (*mapfn && !dbg->mapped) dbg->msg = why;
    return 0;
}

EMSCRIPTEN_KEEPALIVE int webdbgaddr(const char *file, int line) {
    if (!dbg || !dbg->mapped) return -1;
    try {
        std::vector<uint32_t> at = dbglineaddrs(dbg->c, file, &line);
        return at.empty() ? -1 : int(at[0]);
    } catch (const Refused &) {
        return -1;
    }
}

EMSCRIPTEN_KEEPALIVE int webdbgbreakline(const char *file, int line) {
    if (!dbg || !dbg->mapped) return 0;
    try {
        // a line stops the machine where it is entered, not at each instruction of it: at the
        // first of each run of its addresses (a macro's expansion is one run)
        Srcpos p, q;
        for (uint32_t a : dbglineaddrs(dbg->c, file, &line))
            if (a == 0 || !dbgplace(dbg->c, a - 1, &q) || !dbgplace(dbg->c, a, &p) ||
                q.line != p.line || q.file != p.file)
                dbg->c.bps.push_back({dbg->c.nextnum++, 0, a, "", 0, 0});
    } catch (const Refused &) {
        return 0;
    }
    dbgremark(dbg->c);
    return line;
}

EMSCRIPTEN_KEEPALIVE void webdbgnobreaks() {
    if (!dbg) return;
    dbg->c.bps.clear();
    dbgremark(dbg->c);
}

EMSCRIPTEN_KEEPALIVE int webdbgcmd(int cmd, double arg) {
    if (!dbg) return DbgRefused;
    Pagecore &c = dbg->c;
    dbg->msg.clear(), c.said.clear();
    if (cmd < DbgCont || cmd > DbgBackcont) {
        dbg->msg = "no such command";
        return DbgRefused;
    }
    if (!back(cmd) && (c.m.stop == Stop::Halt || c.m.stop == Stop::Exit)) {
        dbg->msg = "the program has ended: Restart runs it again, Step back goes back";
        return DbgRefused;
    }
    if (cmd == DbgOut) {
        if (c.frames.empty()) {
            dbg->msg = "Step out needs a CALL under way";
            return DbgRefused;
        }
        dbg->ret = c.frames.back().call + 3, dbg->retsp = c.frames.back().sp + 2;
    }
    dbg->cmd = cmd, dbg->target = uint32_t(arg);
    c.ran = 0;
    if (cmd == DbgStep || cmd == DbgNext) dbglinestart(c, cmd == DbgNext);
    return 0;
}

EMSCRIPTEN_KEEPALIVE int webdbggo(double budget) {
    if (!dbg || dbg->cmd < 0) return DbgRefused;
    Pagecore &c = dbg->c;
    uint64_t n = budget < 1 ? 1 : uint64_t(budget);
    Halted h{Why::Done};
    switch (dbg->cmd) {
    case DbgCont: h = dbgforward(c, Goal::Forever, 0, 0, 0, n); break;
    case DbgStep:
    case DbgNext: h = dbglinestep(c, n); break;
    case DbgOut: h = dbgforward(c, Goal::Return, 0, dbg->ret, dbg->retsp, n); break;
    case DbgTo: h = dbgforward(c, Goal::Address, 0, dbg->target, 0, n); break;
    case DbgStepi: h = dbgforward(c, Goal::Steps, 1, 0, 0, 0); break;
    case DbgBackstep: h = dbglineback(c, 0); break;  // into CALLs, as Step goes
    case DbgBackstepi: h = dbgbackward(c, Goal::Steps, 1); break;
    default: h = dbgbackward(c, Goal::Forever, 0); break;
    }
    int why = reason(h);
    if (why >= 0) dbg->cmd = -1;
    return why;
}

EMSCRIPTEN_KEEPALIVE double webdbgget(int k) {
    if (!dbg) return 0;
    const Cpu &m = dbg->c.m;
    const Record &r = dbg->c.rec;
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
    case DbgTaken: return double(dbg->c.ran);
    case DbgAt: return m.at;
    case DbgMapped: return dbg->mapped;
    case DbgDepth: return double(dbg->c.frames.size());
    default: return 0;
    }
}

EMSCRIPTEN_KEEPALIVE const char *webdbgmsg() {
    if (!dbg) return "";
    return keep(!dbg->msg.empty() ? dbg->msg : !dbg->c.m.msg.empty() ? dbg->c.m.msg : dbg->c.said);
}

EMSCRIPTEN_KEEPALIVE const char *webdbgwhere() {
    if (!dbg) return "";
    const Cpu &m = dbg->c.m;
    if (m.pc >= MemSize) return keep("PC is " + hexw(m.pc) + ", past the end of memory");
    size_t len;
    return keep(insnline(dbg->c.map, dbgat(m, m.pc), &len));
}

EMSCRIPTEN_KEEPALIVE const char *webdbgplace(int at) {
    Srcpos p;
    if (!dbg || at < 0) return "";
    // PC in data (a jump gone astray) stands at the statement that put the byte there
    const Maprange *r = dbg->mapped ? dbg->map.at(uint32_t(at)) : nullptr;
    if (!dbgplace(dbg->c, uint32_t(at), &p)) {
        if (!r) return "";
        p = r->shown();
    }
    std::string t = p.file + "\n" + std::to_string(p.line);
    // a line of a macro's expansion: the macro and its body line, shown as an inner frame
    if (r && r->expanded) t += "\n" + r->macro + "\n" + std::to_string(r->bodyline);
    return keep(t);
}

EMSCRIPTEN_KEEPALIVE const char *webdbgfollow(const char *text) {
    if (!dbg) return "";
    try {
        return keep(std::to_string(dbgaddress(dbg->c, text)));
    } catch (const Refused &r) {
        return keep("!" + r.msg);
    }
}

EMSCRIPTEN_KEEPALIVE void webdbgsnap() {
    if (!dbg) return;
    const Cpu &m = dbg->c.m;
    putfile(dbgmem, reinterpret_cast<const char *>(m.mem.data()), m.mem.size());
    putfile(dbgout, dbg->io.out.data(), dbg->io.out.size());
}

EMSCRIPTEN_KEEPALIVE void webdbgend() {
    delete dbg;
    dbg = nullptr;
}
}

}  // namespace kelm
