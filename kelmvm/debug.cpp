// The terminal debugger, by address: commands, expressions over the registers, the stops.
#include "kelmvm/debug.h"

#include "kelmvm/record.h"
#include "profile/profile.h"
#include "reader/reader.h"

#include <cctype>
#include <cerrno>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

namespace {

// A command that cannot be carried out, with what to say.
struct Refused {
    std::string msg;
};

[[noreturn]] void refuse(const std::string &msg) { throw Refused{msg}; }

std::string upcase(std::string s) {
    for (char &ch : s)
        ch = char(upper(ch));
    return s;
}

struct Breakpoint {
    int num;
    int watch;  // a watchpoint: stop when a step writes the word at addr
    uint32_t addr;
    std::string cond;  // the text after "if", empty for none
    uint64_t ignore;   // crossings still to let pass
    uint64_t hits;
};

// A subroutine's frame: the CALL that made it, checked against SP by its RET.
struct Frame {
    uint32_t call;  // the address of the CALL
    uint32_t to;    // where it went
    uint32_t sp;    // SP after it pushed the return address
};

// A change of the frames, by the step count after which it took place, so that a step
// back undoes it: a frame made, or one taken away (by its RET or by SP moving past it).
struct Framechange {
    uint64_t step;
    int made;
    int vouched;  // taken away by its own RET
    Frame f;
};

// What a run of the machine goes until.
enum class Goal { Steps, Address, Return, Forever };

struct Session {
    const Dbgopts &o;
    const uint8_t *image;
    size_t n;
    uint16_t start;
    Vmio *io;
    void (*rewind)(Vmio *);
    Cpu m;
    Record rec;
    Profile pro;
    Opmap map;
    std::vector<Breakpoint> bps;
    std::vector<uint8_t> bpat = std::vector<uint8_t>(MemSize, 0);  // breakpoints by address
    int nextnum = 1;
    int nwatch = 0;                    // how many of bps are watchpoints
    std::vector<Frame> frames;         // the frames, the innermost last
    std::deque<Framechange> framelog;  // their changes, the last at the back
    uint64_t lost = 0;                 // frames left without their RET
    int ended = 0;                     // quit
    Session(const Dbgopts &opts) : o(opts) {}
    void say(const std::string &s) {
        // the debugger's lines begin on a line of their own after the program's output
        if (rec.io.midline) std::fputc('\n', o.out), rec.io.midline = 0;
        std::fputs(s.c_str(), o.out);
        std::fputc('\n', o.out);
    }
};

// ---- expressions: kelm's operators over numbers and registers

struct Parser {
    const Cpu &m;
    const char *p;
    void blank() {
        while (*p == ' ' || *p == '\t')
            p++;
    }
    static int namech(char ch) {
        return std::isalnum((unsigned char)ch) || (ch && std::strchr("$.?@_", ch));
    }
    int32_t reg() {
        const char *b = ++p;
        while (namech(*p))
            p++;
        std::string name = upcase(std::string(b, p));
        if (name == "A") return m.r[0];
        if (name.size() == 2 && name[0] == 'R' && name[1] >= '0' && name[1] < '0' + NumRegs)
            return m.r[name[1] - '0'];
        if (name == "SP") return int32_t(m.sp);
        if (name == "PC") return int32_t(m.pc);
        if (name == "Z") return m.z;
        if (name == "C") return m.c;
        refuse("no register %" + name + ": the registers are %A, %R1 to %R7, %SP, %PC, %Z, %C");
    }
    // A number as kelm writes one: decimal, or with the suffix H, O, Q or B.
    int32_t number() {
        const char *b = p;
        while (namech(*p))
            p++;
        std::string w = upcase(std::string(b, p));
        char suf = w.back();
        int base = suf == 'H' ? 16 : suf == 'O' || suf == 'Q' ? 8 : 10;
        std::string digits = base == 10 ? w : w.substr(0, w.size() - 1);
        if (base == 10 && suf == 'B' && w.find_first_not_of("01", 0) == w.size() - 1)
            base = 2, digits = w.substr(0, w.size() - 1);
        uint64_t v = 0;
        for (char ch : digits) {
            int d = std::isdigit((unsigned char)ch) ? ch - '0'
                    : ch >= 'A' && ch <= 'F'        ? ch - 'A' + 10
                                                    : 99;
            if (d >= base || v > 0xFFFFFFFFull) refuse("bad number '" + std::string(b, p) + "'");
            v = v * uint64_t(base) + uint64_t(d);
        }
        if (v > 0xFFFFFFFFull) refuse("bad number '" + std::string(b, p) + "'");
        return int32_t(uint32_t(v));
    }
    int32_t primary() {
        blank();
        char ch = *p;
        if (ch == '(') {
            p++;
            int32_t v = binary(1);
            blank();
            if (*p != ')') refuse("bad expression: a ')' is missing");
            p++;
            return v;
        }
        if (ch == '-' || ch == '~' || ch == '!') {
            p++;
            int32_t v = primary();
            return ch == '-' ? int32_t(0u - uint32_t(v)) : ch == '~' ? ~v : !v;
        }
        if (ch == '%') return reg();
        if ((ch == '\'' || ch == '"') && p[1] && p[2] == ch) {
            p += 3;
            return (unsigned char)p[-2];
        }
        if (std::isdigit((unsigned char)ch)) return number();
        if (namech(ch)) {
            const char *b = p;
            while (namech(*p))
                p++;
            std::string name(b, p);
            refuse("no symbol " + name +
                   ": symbols come with a source map, registers are written %A, %R1 to %R7, %SP, "
                   "%PC, %Z, %C");
        }
        refuse(*p ? std::string("bad expression at '") + p + "'" : "an operand is missing");
    }
    // The operator at p when it is one of the given level (1 the lowest), or "".
    std::string op(int level) {
        static const char *const levels[] = {
            "", "|", "^", "&", "== !=", "<= >= < >", "<< >>", "+ -", "* / %"};
        blank();
        std::string o;
        for (const char *two : {"==", "!=", "<=", ">=", "<<", ">>"})
            if (std::strncmp(p, two, 2) == 0) o = two;
        if (o.empty() && *p && std::strchr("|^&<>+-*/%", *p)) o = std::string(1, *p);
        if (o.empty()) return "";
        std::string words = std::string(" ") + levels[level] + " ";
        return words.find(" " + o + " ") == std::string::npos ? "" : o;
    }
    int32_t binary(int level) {
        if (level > 8) return primary();
        int32_t v = binary(level + 1);
        for (std::string o; !(o = op(level)).empty();) {
            p += o.size();
            int32_t w = binary(level + 1);
            uint32_t a = uint32_t(v), b = uint32_t(w);
            if (o == "|")
                v = int32_t(a | b);
            else if (o == "^")
                v = int32_t(a ^ b);
            else if (o == "&")
                v = int32_t(a & b);
            else if (o == "==")
                v = v == w;
            else if (o == "!=")
                v = v != w;
            else if (o == "<=")
                v = v <= w;
            else if (o == ">=")
                v = v >= w;
            else if (o == "<")
                v = v < w;
            else if (o == ">")
                v = v > w;
            else if (o == "<<")
                v = (b & 255) >= 32 ? 0 : int32_t(a << (b & 255));
            else if (o == ">>")
                v = (b & 255) >= 32 ? (v < 0 ? -1 : 0) : int32_t(sar(a, int(b & 255)));
            else if (o == "+")
                v = int32_t(a + b);
            else if (o == "-")
                v = int32_t(a - b);
            else if (o == "*")
                v = int32_t(a * b);
            else if (w == 0)
                refuse("division by zero");
            else if (v == INT32_MIN && w == -1)
                v = o == "/" ? v : 0;
            else
                v = o == "/" ? v / w : v % w;
        }
        return v;
    }
};

int32_t eval(const Cpu &m, const std::string &text) {
    Parser ps{m, text.c_str()};
    int32_t v = ps.binary(1);
    ps.blank();
    if (*ps.p) refuse(std::string("bad expression at '") + ps.p + "'");
    return v;
}

// An address: an expression whose value is one of memory's.
uint32_t address(const Cpu &m, const std::string &text) {
    if (text.find_first_not_of(" \t") == std::string::npos) refuse("an address is missing");
    int32_t v = eval(m, text);
    if (v < 0 || uint32_t(v) >= MemSize)
        refuse("no address " + hexh(uint32_t(v), 8) + " in memory");
    return uint32_t(v);
}

std::string trim(const std::string &s) {
    size_t b = s.find_first_not_of(" \t\r"), e = s.find_last_not_of(" \t\r");
    return b == std::string::npos ? "" : s.substr(b, e - b + 1);
}

uint64_t count(const std::string &text, uint64_t dflt) {
    if (trim(text).empty()) return dflt;
    int32_t v = 0;
    Cpu none{};
    v = eval(none, text);
    if (v < 0) refuse("a count cannot be negative");
    return uint64_t(v);
}

// ---- the machine's stops

std::string hexw(uint32_t v) { return hexh(v, 4); }

Before at(const Cpu &m, uint32_t a) {
    Before b{};
    b.at = a;
    for (b.n = 0; b.n < MaxLength && a + b.n < MemSize; b.n++)
        b.code[b.n] = m.mem[a + b.n];
    return b;
}

void where(Session &s) {
    if (s.m.pc >= MemSize) {
        s.say("PC is " + hexw(s.m.pc) + ", past the end of memory");
        return;
    }
    size_t len;
    s.say("=> " + insnline(s.map, at(s.m, s.m.pc), &len));
}

// What a breakpoint at PC says when the machine reaches it: 1 to stop.
int breaks(Session &s, Breakpoint &b) {
    if (!b.cond.empty()) {
        try {
            if (!eval(s.m, b.cond)) return 0;
        } catch (const Refused &r) {
            s.say("Error in the condition of breakpoint " + std::to_string(b.num) + ": " + r.msg);
            return 1;
        }
    }
    if (b.ignore) {
        b.ignore--;
        return 0;
    }
    b.hits++;
    return 1;
}

// The breakpoint at PC that stops the machine, if any.
Breakpoint *stopsat(Session &s) {
    if (s.m.pc >= MemSize || !s.bpat[s.m.pc]) return nullptr;
    for (Breakpoint &b : s.bps)
        if (!b.watch && b.addr == s.m.pc && breaks(s, b)) return &b;
    return nullptr;
}

// The word at a: its two bytes, or one at the top of memory.
uint32_t word(const Cpu &m, uint32_t a) {
    return m.mem[a] | (a + 1 < MemSize ? uint32_t(m.mem[a + 1]) << 8 : 0);
}

// The watchpoint whose word the bytes written touch, with the word's old value.
Breakpoint *watched(Session &s, const Oldbyte *w, size_t nw, uint32_t *old) {
    for (Breakpoint &b : s.bps) {
        if (!b.watch) continue;
        uint32_t lo = s.m.mem[b.addr], hi = b.addr + 1 < MemSize ? s.m.mem[b.addr + 1] : 0;
        int hit = 0;
        // the first write of each byte holds its value before the step
        int seenlo = 0, seenhi = 0;
        for (size_t k = 0; k < nw; k++) {
            if (w[k].at == b.addr && !seenlo) lo = w[k].was, seenlo = hit = 1;
            if (w[k].at == b.addr + 1 && !seenhi) hi = w[k].was, seenhi = hit = 1;
        }
        if (hit && breaks(s, b)) {
            *old = lo | hi << 8;
            return &b;
        }
    }
    return nullptr;
}

void sayend(Session &s) {
    if (s.m.stop == Stop::Halt)
        s.say("The program halted.");
    else if (s.m.stop == Stop::Exit)
        s.say("The program exited with status " + std::to_string(s.m.status) + ".");
    else if (s.m.stop == Stop::Fault)
        s.say("The machine stopped on a fault: " + s.m.msg + ".");
    else if (s.m.stop == Stop::Io)
        s.say("The console failed: " + s.m.msg + ".");
}

// Notes a change of the frames for the record, which keeps those it can still step back over.
void logframe(Session &s, const Framechange &c) {
    if (!s.rec.bound) return;
    s.framelog.push_back(c);
    uint64_t oldest = s.m.steps - s.rec.past.size();  // the step count the record goes back to
    while (!s.framelog.empty() && s.framelog.front().step <= oldest)
        s.framelog.pop_front();
}

// Drops the frames that SP has moved past without their RET.
void dropframes(Session &s) {
    while (!s.frames.empty() && s.m.sp > s.frames.back().sp) {
        logframe(s, {s.m.steps, 0, 0, s.frames.back()});
        s.frames.pop_back();
        s.lost++;
    }
}

// Follows the frames over the step just taken from the instruction at `at` with opcode op,
// SP before it sp.
void follow(Session &s, uint32_t at, uint8_t op, uint32_t sp) {
    if (op == uint8_t(Op::Call) || op == uint8_t(Op::Callr)) {
        Frame f{at, s.m.pc, s.m.sp};
        s.frames.push_back(f);
        logframe(s, {s.m.steps, 1, 0, f});
        return;
    }
    if (op == uint8_t(Op::Ret) && !s.frames.empty() && s.frames.back().sp == sp) {
        logframe(s, {s.m.steps, 0, 1, s.frames.back()});
        s.frames.pop_back();
    }
    dropframes(s);
}

// Undoes the changes of the frames made after the step count the machine is back at.
void unfollow(Session &s) {
    while (!s.framelog.empty() && s.framelog.back().step > s.m.steps) {
        const Framechange &c = s.framelog.back();
        if (c.made)
            s.frames.pop_back();
        else
            s.frames.push_back(c.f), s.lost -= !c.vouched;
        s.framelog.pop_back();
    }
}

// Runs forward by goal: n steps, to the address a, or until anything stops it.
void forward(Session &s, Goal goal, uint64_t n, uint32_t a, uint32_t sp = 0) {
    if (s.m.stop == Stop::Halt || s.m.stop == Stop::Exit) {
        s.say("The program is not running: 'run' starts it again, 'reverse-stepi' steps back.");
        return;
    }
    // a fault or a failed console left the machine before the instruction: try it again
    s.m.stop = Stop::Running, s.m.msg.clear();
    int fast = !s.rec.bound && !s.nwatch && s.rec.ahead.empty();
    s.rec.io.replay = 0;
    uint64_t done = 0;
    for (;;) {
        if (goal != Goal::Steps && s.o.limit && done >= s.o.limit) {
            s.say("Stopped after " + std::to_string(done) + " steps without reaching a stop.");
            break;
        }
        int dropped;
        uint32_t at = s.m.pc, sp0 = s.m.sp;
        uint64_t steps = s.m.steps;
        uint8_t op = at < MemSize ? s.m.mem[at] : 0;
        // with nothing to keep, the step is the machine's own, as in a plain run
        if (fast)
            dropped = 0, s.rec.wlog.clear(), vmstep(&s.m, &s.rec.io);
        else
            recstep(&s.rec, &s.m, &dropped);
        // the frames change only by a CALL, a RET or SP moving up past one
        if (s.m.steps != steps && (op == uint8_t(Op::Call) || op == uint8_t(Op::Callr) ||
                                   op == uint8_t(Op::Ret) || (s.m.sp > sp0 && !s.frames.empty())))
            follow(s, at, op, sp0);
        if (dropped)
            s.say("The step-back record is full: it keeps the last " + std::to_string(s.rec.bound) +
                  " steps and drops older ones.");
        if (s.m.stop != Stop::Running) {
            sayend(s);
            if (s.m.stop == Stop::Io) return;
            break;
        }
        done++;
        uint32_t old;
        Breakpoint *w = s.nwatch && !s.rec.wlog.empty()
                            ? watched(s, s.rec.wlog.data(), s.rec.wlog.size(), &old)
                            : nullptr;
        if (w) {
            s.say("Watchpoint " + std::to_string(w->num) + ": word at " + hexw(w->addr));
            s.say("Old value = " + hexw(old));
            s.say("New value = " + hexw(word(s.m, w->addr)));
            break;
        }
        if (goal == Goal::Steps && done >= n) break;
        if (goal == Goal::Address && s.m.pc == a) break;
        if (goal == Goal::Return && s.m.pc == a && s.m.sp >= sp) break;
        if (Breakpoint *b = stopsat(s)) {
            s.say("Breakpoint " + std::to_string(b->num) + ", at " + hexw(s.m.pc));
            break;
        }
    }
    where(s);
}

// Runs backward: n steps, or until a breakpoint or a watched write.
void backward(Session &s, Goal goal, uint64_t n) {
    if (!s.rec.bound) {
        s.say("The step-back record is off: 'set record N' keeps the last N steps.");
        return;
    }
    uint64_t done = 0;
    for (;;) {
        if (s.rec.past.empty()) {
            s.say(done || goal != Goal::Steps || n ? "No more reverse-execution history." : "");
            break;
        }
        const Steprec &e = s.rec.past.back();
        // the writes of the step about to be undone are the last of the record's bytes
        std::vector<Oldbyte> w(s.rec.mem.end() - long(e.nmem), s.rec.mem.end());
        recback(&s.rec, &s.m);
        unfollow(s);
        done++;
        uint32_t old;
        // the step undone wrote a watched word: stop before it
        if (goal == Goal::Forever && !w.empty()) {
            if (Breakpoint *wp = watched(s, w.data(), w.size(), &old)) {
                s.say("Watchpoint " + std::to_string(wp->num) + ": word at " + hexw(wp->addr));
                break;
            }
        }
        if (goal == Goal::Steps && done >= n) break;
        if (Breakpoint *b = goal == Goal::Forever ? stopsat(s) : nullptr) {
            s.say("Breakpoint " + std::to_string(b->num) + ", at " + hexw(s.m.pc));
            break;
        }
    }
    where(s);
}

// ---- the commands

void restart(Session &s) {
    vmreset(&s.m, s.image, s.n, s.start);
    recstart(&s.rec, &s.m, s.io);
    if (s.rewind) s.rewind(s.io);
    for (Breakpoint &b : s.bps)
        b.hits = 0;
    s.frames.clear(), s.framelog.clear(), s.lost = 0;
}

void inforegs(Session &s) {
    for (int i = 0; i < NumRegs; i++)
        s.say(std::string(i ? "%R" + std::to_string(i) : "%A ") + "  " + hexw(s.m.r[i]) + "  " +
              std::to_string(s.m.r[i]));
    s.say("%SP  " + hexw(s.m.sp) + (s.m.sp >= MemSize ? "  (the stack is empty)" : ""));
    s.say("%PC  " + hexw(s.m.pc));
    s.say("%Z   " + std::to_string(s.m.z));
    s.say("%C   " + std::to_string(s.m.c));
}

void infobreaks(Session &s) {
    if (s.bps.empty()) {
        s.say("No breakpoints or watchpoints.");
        return;
    }
    s.say("Num  Type        Address  What");
    for (const Breakpoint &b : s.bps) {
        std::string line = std::to_string(b.num);
        line += std::string(line.size() < 5 ? 5 - line.size() : 1, ' ');
        line += b.watch ? "watchpoint  " : "breakpoint  ";
        std::string a = hexw(b.addr);
        line += a + std::string(a.size() < 9 ? 9 - a.size() : 1, ' ');
        line += b.watch ? "the word written" : "the instruction";
        s.say(line);
        if (!b.cond.empty()) s.say("        stop only if " + b.cond);
        if (b.hits)
            s.say("        hit " + std::to_string(b.hits) + (b.hits == 1 ? " time" : " times"));
        if (b.ignore) s.say("        ignore the next " + std::to_string(b.ignore) + " hits");
    }
}

// Marks the breakpoints' addresses and counts the watchpoints, after a change of them.
void remark(Session &s) {
    std::fill(s.bpat.begin(), s.bpat.end(), 0);
    s.nwatch = 0;
    for (const Breakpoint &b : s.bps)
        if (!b.watch)
            s.bpat[b.addr] = 1;
        else
            s.nwatch++;
}

void addbreak(Session &s, const std::string &arg, int watch) {
    std::string where = arg, cond;
    size_t k = arg.find(" if ");
    if (trim(arg).rfind("if ", 0) == 0)
        where = "", cond = trim(arg).substr(3);
    else if (k != std::string::npos)
        where = arg.substr(0, k), cond = trim(arg.substr(k + 4));
    if (watch && trim(where).empty()) refuse("watch needs an address");
    uint32_t a = trim(where).empty() ? s.m.pc : address(s.m, where);
    if (a >= MemSize) refuse("no address " + hexw(a) + " in memory");
    if (!cond.empty()) eval(s.m, cond);  // a condition that cannot be read is refused now
    s.bps.push_back({s.nextnum++, watch, a, cond, 0, 0});
    remark(s);
    s.say((watch ? "Watchpoint " : "Breakpoint ") + std::to_string(s.bps.back().num) +
          (watch ? ": word at " : " at ") + hexw(a));
}

Breakpoint &findbp(Session &s, const std::string &w) {
    uint64_t num = count(w, 0);
    for (Breakpoint &b : s.bps)
        if (uint64_t(b.num) == num) return b;
    refuse("no breakpoint number " + trim(w));
}

void del(Session &s, const std::string &arg) {
    std::string rest = trim(arg);
    if (rest.empty()) s.bps.clear();
    while (!rest.empty()) {
        size_t sp = rest.find_first_of(" \t");
        std::string w = rest.substr(0, sp);
        rest = sp == std::string::npos ? "" : trim(rest.substr(sp));
        Breakpoint &b = findbp(s, w);
        s.bps.erase(s.bps.begin() + (&b - s.bps.data()));
    }
    remark(s);
}

void ignore(Session &s, const std::string &arg) {
    std::string a = trim(arg);
    size_t sp = a.find_first_of(" \t");
    if (sp == std::string::npos) refuse("ignore needs a breakpoint number and a count");
    Breakpoint &b = findbp(s, a.substr(0, sp));
    b.ignore = count(a.substr(sp), 0);
    s.say("Will ignore the next " + std::to_string(b.ignore) + " crossings of breakpoint " +
          std::to_string(b.num) + ".");
}

void print(Session &s, const std::string &arg) {
    if (trim(arg).empty()) refuse("print needs an expression");
    int32_t v = eval(s.m, arg);
    s.say(trim(arg) + " = " + hexh(uint32_t(v), uint32_t(v) > 0xFFFF ? 8 : 4) + " (" +
          std::to_string(v) + ")");
}

// x/NF ADDR: N units from ADDR in format F: x and d words, b bytes, c characters, i
// instructions.
void examine(Session &s, const std::string &arg) {
    std::string a = trim(arg), form;
    if (!a.empty() && a[0] == '/') {
        size_t sp = a.find_first_of(" \t");
        form = a.substr(1, sp == std::string::npos ? std::string::npos : sp - 1);
        a = sp == std::string::npos ? "" : a.substr(sp);
    }
    size_t d = form.find_first_not_of("0123456789");
    uint64_t n = d == 0 ? 1 : std::stoull(form.substr(0, d));
    char f = d == std::string::npos ? 'x' : char(std::tolower((unsigned char)form[d]));
    if (d != std::string::npos && (form.size() > d + 1 || !std::strchr("xdbci", f)))
        refuse("bad format '" + form +
               "': x, d (words), b (bytes), c (characters), i (instructions)");
    uint32_t p = trim(a).empty() ? s.m.pc : address(s.m, a);
    if (f == 'i') {
        for (uint64_t k = 0; k < n && p < MemSize; k++) {
            size_t len;
            s.say((p == s.m.pc ? "=> " : "   ") + insnline(s.map, at(s.m, p), &len));
            p += uint32_t(len);
        }
        return;
    }
    uint32_t unit = f == 'x' || f == 'd' ? 2 : 1, per = unit == 2 ? 8 : 16;
    std::string line;
    for (uint64_t k = 0; k < n; k++, p += unit) {
        if (p + unit > MemSize) {
            if (!line.empty()) s.say(line);
            line.clear();
            s.say("Memory ends at " + hexw(MemSize - 1) + ".");
            break;
        }
        if (k % per == 0) line = hexw(p) + ":";
        uint32_t v = unit == 2 ? word(s.m, p) : s.m.mem[p];
        if (f == 'x')
            line += " " + hexw(v);
        else if (f == 'd')
            line += " " + std::to_string(v);
        else if (f == 'b')
            line += " " + hexh(v, 2);
        else
            line += v >= 32 && v < 127 ? std::string(" '") + char(v) + "'" : " " + hexh(v, 2);
        if (k % per == per - 1 || k + 1 == n) s.say(line), line.clear();
    }
}

void setcmd(Session &s, const std::string &arg) {
    std::string a = trim(arg);
    if (a.rfind("record", 0) == 0 && (a.size() == 6 || a[6] == ' ')) {
        s.rec.bound = count(a.substr(6), DefaultRecord);
        rectrim(&s.rec);
        if (!s.rec.bound) recclear(&s.rec);
        s.say(s.rec.bound
                  ? "The step-back record keeps the last " + std::to_string(s.rec.bound) + " steps."
                  : "The step-back record is off.");
        return;
    }
    size_t eq = a.find('=');
    if (eq == std::string::npos || a.compare(eq, 2, "==") == 0)
        refuse("set needs %REGISTER = VALUE, *ADDRESS = VALUE or record N");
    std::string lhs = trim(a.substr(0, eq));
    int32_t v = eval(s.m, a.substr(eq + 1));
    if (!lhs.empty() && lhs[0] == '*') {
        uint32_t p = address(s.m, lhs.substr(1));
        if (p + 1 >= MemSize) refuse("a word at " + hexw(p) + " passes the end of memory");
        s.m.mem[p] = uint8_t(v), s.m.mem[p + 1] = uint8_t(uint32_t(v) >> 8);
    } else if (!lhs.empty() && lhs[0] == '%') {
        std::string r = upcase(lhs.substr(1));
        // a value the register cannot hold is refused, not cut down
        uint32_t top = r == "SP"              ? MemSize
                       : r == "PC"            ? MemSize - 1
                       : r == "Z" || r == "C" ? 1
                                              : 0xFFFF;
        int known = r == "A" || r == "SP" || r == "PC" || r == "Z" || r == "C" ||
                    (r.size() == 2 && r[0] == 'R' && r[1] >= '0' && r[1] < '0' + NumRegs);
        if (!known) refuse("no register " + lhs);
        if (v < 0 && top == 0xFFFF && v >= -0x8000) v += 0x10000;  // a negative word
        if (v < 0 || uint32_t(v) > top) refuse(lhs + " holds 0 to " + hexh(top, 4));
        if (r == "A")
            s.m.r[0] = uint16_t(v);
        else if (r[0] == 'R')
            s.m.r[r[1] - '0'] = uint16_t(v);
        else if (r == "SP")
            s.m.sp = uint32_t(v);
        else if (r == "PC")
            s.m.pc = uint32_t(v);
        else if (r == "Z")
            s.m.z = v;
        else
            s.m.c = v;
    } else {
        refuse("set needs %REGISTER = VALUE, *ADDRESS = VALUE or record N");
    }
    dropframes(s);
    s.framelog.clear();
    // the record holds what the machine did, not what was set by hand
    if (!s.rec.past.empty() || !s.rec.ahead.empty())
        s.say("The step-back record starts again here.");
    recclear(&s.rec);
}

void backtrace(Session &s, const std::string &) {
    s.say("#0  " + hexw(s.m.pc));
    size_t k = 1;
    for (auto f = s.frames.rbegin(); f != s.frames.rend(); ++f, ++k)
        s.say("#" + std::to_string(k) + "  " + hexw(f->call + 3) + "  after the CALL at " +
              hexw(f->call) + " to " + hexw(f->to) + ", SP " + hexw(f->sp));
    if (s.lost)
        s.say("(since the start " + std::to_string(s.lost) +
              (s.lost == 1 ? " frame was" : " frames were") +
              " dropped without a RET: SP moved past the return address another way)");
}

void finish(Session &s, const std::string &) {
    if (s.frames.empty()) refuse("finish needs a frame: no CALL is under way");
    const Frame f = s.frames.back();
    forward(s, Goal::Return, 0, f.call + 3, f.sp + 2);
}

void disassemble(Session &s, const std::string &arg) {
    std::string a = trim(arg), from = a, n = "8";
    size_t comma = a.find(',');
    if (comma != std::string::npos) from = a.substr(0, comma), n = a.substr(comma + 1);
    examine(s, "/" + std::to_string(count(n, 8)) + "i " + from);
}

const char helptext[] =
    "Commands (a register is written %A, %R1 to %R7, %SP, %PC, %Z, %C; numbers as kelm\n"
    "writes them, 10H for sixteen; expressions with kelm's operators):\n"
    "  break [ADDR] [if EXPR] (b)   stop before the instruction at ADDR (default PC)\n"
    "  watch ADDR [if EXPR]         stop after a step writes the word at ADDR\n"
    "  delete [N...] (d)            delete breakpoints and watchpoints (all without N)\n"
    "  ignore N COUNT               let breakpoint N pass COUNT times\n"
    "  info breakpoints (i b)       list them\n"
    "  run (r)                      start the program again and run it to a stop\n"
    "  restart                      start the program again, stopped before its first step\n"
    "  continue (c)                 run to a stop\n"
    "  until ADDR (u), advance ADDR run to ADDR or a stop\n"
    "  stepi [N] (si)               N instructions (default 1)\n"
    "  nexti [N] (ni)               N instructions, each CALL run to its return\n"
    "  reverse-stepi [N] (rsi)      N instructions back\n"
    "  reverse-continue (rc)        back to a breakpoint, a watched write or the record's start\n"
    "  backtrace (bt)               the frames of the CALLs under way\n"
    "  finish (fin)                 run until the innermost CALL returns\n"
    "  info registers (i r)         the registers and the flags\n"
    "  print EXPR (p)               the value of EXPR\n"
    "  x/NF ADDR                    N units from ADDR: F is x, d (words), b (bytes),\n"
    "                               c (characters) or i (instructions)\n"
    "  set %REG = EXPR, set *ADDR = EXPR   change a register or a memory word\n"
    "  set record N                 keep the last N steps for stepping back (0: off)\n"
    "  disassemble [ADDR[,N]]       N instructions from ADDR (default PC, 8)\n"
    "  quit (q)                     end the session\n";

struct Command {
    const char *name;
    void (*run)(Session &, const std::string &);
};

void advance(Session &s, const std::string &a) { forward(s, Goal::Address, 0, address(s.m, a)); }
void breakcmd(Session &s, const std::string &a) { addbreak(s, a, 0); }
void watchcmd(Session &s, const std::string &a) { addbreak(s, a, 1); }
void cont(Session &s, const std::string &) { forward(s, Goal::Forever, 0, 0); }
void help(Session &s, const std::string &) { std::fputs(helptext, s.o.out); }
void quitcmd(Session &s, const std::string &) { s.ended = 1; }
void revcont(Session &s, const std::string &) { backward(s, Goal::Forever, 0); }
void revstepi(Session &s, const std::string &a) { backward(s, Goal::Steps, count(a, 1)); }

void stepi(Session &s, const std::string &a) {
    uint64_t n = count(a, 1);
    if (n) forward(s, Goal::Steps, n, 0);
}

// A CALL runs until PC is the address after it with SP back where it was.
void nexti(Session &s, const std::string &a) {
    uint64_t n = count(a, 1);
    for (uint64_t k = 0; k < n && s.m.stop == Stop::Running; k++) {
        uint32_t pc = s.m.pc;
        uint8_t op = pc < MemSize ? s.m.mem[pc] : 0;
        if (op == uint8_t(Op::Call) || op == uint8_t(Op::Callr)) {
            forward(s, Goal::Return, 0, pc + 3, s.m.sp);
            if (s.m.pc != pc + 3) return;
        } else {
            forward(s, Goal::Steps, 1, 0);
        }
    }
}

void restartcmd(Session &s, const std::string &) {
    restart(s);
    s.say("Restarted at " + hexw(s.m.pc) + ".");
    where(s);
}

void run(Session &s, const std::string &) {
    restart(s);
    s.say("Starting the program at " + hexw(s.m.pc) + ".");
    if (Breakpoint *b = stopsat(s)) {
        s.say("Breakpoint " + std::to_string(b->num) + ", at " + hexw(s.m.pc));
        where(s);
    } else {
        forward(s, Goal::Forever, 0, 0);
    }
}

// clang-format off
const Command commands[] = {
    {"advance", advance},
    {"backtrace", backtrace},
    {"break", breakcmd},
    {"continue", cont},
    {"delete", del},
    {"disassemble", disassemble},
    {"finish", finish},
    {"help", help},
    {"ignore", ignore},
    {"info", nullptr},
    {"nexti", nexti},
    {"print", print},
    {"quit", quitcmd},
    {"restart", restartcmd},
    {"reverse-continue", revcont},
    {"reverse-stepi", revstepi},
    {"run", run},
    {"set", setcmd},
    {"stepi", stepi},
    {"until", advance},
    {"watch", watchcmd},
    {"x", examine},
};
// clang-format on

// The abbreviations people know from gdb; any other unique beginning of a name works too.
const char *const aliases[][2] = {
    {"b",     "break"           },
    {"bt",    "backtrace"       },
    {"fin",   "finish"          },
    {"where", "backtrace"       },
    {"c",     "continue"        },
    {"d",     "delete"          },
    {"disas", "disassemble"     },
    {"i",     "info"            },
    {"ni",    "nexti"           },
    {"p",     "print"           },
    {"q",     "quit"            },
    {"r",     "run"             },
    {"rc",    "reverse-continue"},
    {"rsi",   "reverse-stepi"   },
    {"si",    "stepi"           },
    {"u",     "until"           },
    {"exit",  "quit"            },
};

// The command that word names, or a refusal that says why none does.
const Command &lookup(const std::string &word, const Command *table, size_t n, const char *kind) {
    std::string w = word;
    for (auto &a : aliases)
        if (w == a[0] && table == commands) w = a[1];
    const Command *found = nullptr;
    std::string all;
    for (size_t k = 0; k < n; k++) {
        if (w == table[k].name) return table[k];
        if (std::strncmp(table[k].name, w.c_str(), w.size()) == 0) {
            all += std::string(all.empty() ? "" : ", ") + table[k].name;
            found = found ? &table[n] : &table[k];
        }
    }
    if (found == &table[n]) refuse("ambiguous " + std::string(kind) + " '" + word + "': " + all);
    if (!found) refuse("no " + std::string(kind) + " '" + word + "'; try 'help'");
    return *found;
}

const Command infos[] = {
    {"breakpoints", [](Session &s, const std::string &) { infobreaks(s); }},
    {"registers",   [](Session &s, const std::string &) { inforegs(s); }  },
    {"watchpoints", [](Session &s, const std::string &) { infobreaks(s); }},
};

void command(Session &s, const std::string &line) {
    std::string l = trim(line);
    if (l.empty() || l[0] == '#') return;
    size_t e = l.find_first_of(" \t/");
    std::string word = l.substr(0, e), rest = e == std::string::npos ? "" : l.substr(e);
    const Command &c = lookup(word, commands, sizeof commands / sizeof commands[0], "command");
    if (c.run) return c.run(s, rest);
    // info takes a word of its own
    std::string r = trim(rest);
    size_t e2 = r.find_first_of(" \t");
    if (r.empty()) refuse("info needs breakpoints or registers");
    const Command &i = lookup(r.substr(0, e2), infos, sizeof infos / sizeof infos[0], "info");
    i.run(s, e2 == std::string::npos ? "" : r.substr(e2));
}

}  // namespace

int vmdebug(const uint8_t *image, size_t n, uint16_t start, const Dbgopts &o, Vmio *io,
            void (*rewind)(Vmio *)) {
    Session s(o);
    s.image = image, s.n = n, s.start = start, s.io = io, s.rewind = nullptr;
    vmtables(&s.pro, &s.map);
    restart(s);
    s.rewind = rewind;
    s.say("The program is loaded, stopped before its first instruction.");
    where(s);
    std::string last;
    while (!s.ended) {
        if (o.prompt) std::fputs("(kelmvm) ", o.out), std::fflush(o.out);
        std::string line;
        int ch;
        while ((ch = std::fgetc(o.cmds)) != EOF && ch != '\n')
            line += char(ch);
        if (ch == EOF && line.empty()) break;
        if (o.prompt && trim(line).empty()) line = last;
        last = line;
        try {
            command(s, line);
        } catch (const Refused &r) {
            s.say(r.msg + ".");
        }
        if (s.m.stop == Stop::Io) break;
        std::fflush(o.out);
    }
    if (std::fflush(o.out) != 0) return VmFile;
    return s.m.stop == Stop::Io ? VmFile : VmOk;
}
