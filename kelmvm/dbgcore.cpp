// The debuggers' shared core: expressions, the breakpoints' tests, the frames, the runs.
#include "kelmvm/dbgcore.h"

#include "base/text.h"
#include "profile/profile.h"
#include "reader/reader.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace kelm {

// Leaves by throwing, so callers put no return after it: Parser's reg() and primary() simply end
// with a call to it.
void refuse(const std::string &msg) { throw Refused{msg}; }

std::string upcase(std::string s) {
    for (char &ch : s)
        ch = char(upper(ch));
    return s;
}

// A string of nothing but spaces, tabs and carriage returns gives "", since b is then npos and
// cannot serve as a start. A newline is kept.
std::string trim(const std::string &s) {
    size_t b = s.find_first_not_of(" \t\r"), e = s.find_last_not_of(" \t\r");
    return b == std::string::npos ? "" : s.substr(b, e - b + 1);
}

std::string hexw(uint32_t v) { return hexh(v, 4); }

namespace {

// ---- expressions: kelm's operators over numbers and registers

struct Parser {
    const Cpu &m;
    // Moves through a NUL-terminated string; the NUL ends each scan, so no length is kept.
    const char *p;
    // Either a null pointer or an empty function means that there are no symbols; a name is then
    // refused with a hint about registers.
    const std::function<int(const std::string &, int32_t *)> *symbol;
    void blank() {
        while (*p == ' ' || *p == '\t')
            p++;
    }
    static int namech(char ch) {
        // The test of ch comes first because strchr also finds the terminating NUL, which would
        // carry the scans past the end of the text.
        return std::isalnum((unsigned char)ch) || (ch && std::strchr("$.?@_", ch));
    }
    // Entered with p on the '%'. The whole name is taken before it is compared, so %R10 is refused
    // and not read as %R1 followed by a 0. Case does not matter, and %A is the same register as
    // %R0.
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
        // primary() comes here only on a digit, so w is not empty. For the same reason a hex
        // number that begins with a letter needs a leading 0: FFH is looked up as a symbol, 0FFH
        // is 255.
        char suf = w.back();
        int base = suf == 'H' ? 16 : suf == 'O' || suf == 'Q' ? 8 : 10;
        std::string digits = base == 10 ? w : w.substr(0, w.size() - 1);
        // B is also a hex digit, so it is a suffix only when everything before it is 0 or 1 and no
        // H follows. 101B is 5 and 1BH is 27, while 12B stays decimal and is refused at its B.
        if (base == 10 && suf == 'B' && w.find_first_not_of("01", 0) == w.size() - 1)
            base = 2, digits = w.substr(0, w.size() - 1);
        uint64_t v = 0;
        for (char ch : digits) {
            int d = std::isdigit((unsigned char)ch) ? ch - '0'
                    : ch >= 'A' && ch <= 'F'        ? ch - 'A' + 10
                                                    : 99;
            // Testing v before it is multiplied keeps it far from overflowing 64 bits. The last
            // digit can still take it past 32 bits, which the test after the loop catches.
            if (d >= base || v > 0xFFFFFFFFull) refuse("bad number '" + std::string(b, p) + "'");
            v = v * uint64_t(base) + uint64_t(d);
        }
        if (v > 0xFFFFFFFFull) refuse("bad number '" + std::string(b, p) + "'");
        // The upper half of the range turns negative: 0FFFFFFFFH is -1.
        return int32_t(uint32_t(v));
    }
    // Reads one operand with its unary operators. These recurse into primary() and not binary(),
    // so they bind tighter than any binary operator: -2+3 is 1.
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
            // Negating in unsigned arithmetic lets the lowest 32-bit value wrap to itself, where a
            // signed negation would overflow.
            return ch == '-' ? int32_t(0u - uint32_t(v)) : ch == '~' ? ~v : !v;
        }
        if (ch == '%') return reg();
        // p[1] is tested before p[2] so that a quote at the end of the text does not lead to a
        // read past the NUL.
        if ((ch == '\'' || ch == '"') && p[1] && p[2] == ch) {
            p += 3;
            return (unsigned char)p[-2];
        }
        // Has to come before the test for a name, because namech() accepts digits too.
        if (std::isdigit((unsigned char)ch)) return number();
        if (namech(ch)) {
            const char *b = p;
            while (namech(*p))
                p++;
            std::string name(b, p);
            int32_t v;
            if (symbol && *symbol) {
                if ((*symbol)(name, &v)) return v;
                refuse("no symbol " + name);
            }
            refuse("no symbol " + name +
                   ": symbols come with a source map, registers are written %A, %R1 to %R7, %SP, "
                   "%PC, %Z, %C");
        }
        refuse(*p ? std::string("bad expression at '") + p + "'" : "an operand is missing");
    }
    // The operator at p when it is one of the given level (1 the lowest), or "".
    std::string op(int level) {
        // Ordered from loosest to tightest as in C, so %A & 1 == 1 means %A & (1 == 1). The empty
        // entry lets the levels count from 1.
        static const char *const levels[] = {
            "", "|", "^", "&", "== !=", "<= >= < >", "<< >>", "+ -", "* / %"};
        blank();
        std::string o;
        // The pairs are tried first, or << would be taken for a < with a bad operand after it.
        for (const char *two : {"==", "!=", "<=", ">=", "<<", ">>"})
            if (std::strncmp(p, two, 2) == 0) o = two;
        if (o.empty() && *p && std::strchr("|^&<>+-*/%", *p)) o = std::string(1, *p);
        if (o.empty()) return "";
        // The spaces on both sides make the search match whole operators: "<" is found among the
        // comparisons but not inside "<<". The operator is only looked at here; binary() moves p
        // past it.
        std::string words = std::string(" ") + levels[level] + " ";
        return words.find(" " + o + " ") == std::string::npos ? "" : o;
    }
    // Each level takes its operands from the next tighter one and loops over its own operators,
    // which groups them from the left: 10-4-3 is 6-3, or 3.
    int32_t binary(int level) {
        if (level > 8) return primary();
        int32_t v = binary(level + 1);
        for (std::string o; !(o = op(level)).empty();) {
            p += o.size();
            int32_t w = binary(level + 1);
            // Sums, differences, products and left shifts use these unsigned copies, so they wrap
            // at 32 bits; the comparisons, / and % use the signed v and w.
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

int32_t evalon(const Cpu &m, const std::string &text,
               const std::function<int(const std::string &, int32_t *)> *symbol) {
    // Keeps a pointer into text, which must outlive the parse. A complete expression followed by
    // anything but blanks is refused below.
    Parser ps{m, text.c_str(), symbol};
    int32_t v = ps.binary(1);
    ps.blank();
    if (*ps.p) refuse(std::string("bad expression at '") + ps.p + "'");
    return v;
}

// What a breakpoint says when the machine reaches it: 1 to stop.
int breaks(Dbgcore &c, Breakpoint &b) {
    // The tests run in a fixed order: a false condition uses up neither the ignore count nor a
    // crossing. A condition that cannot be evaluated stops the program with a notice and changes
    // no count.
    if (!b.cond.empty()) {
        try {
            if (!dbgeval(c, b.cond)) return 0;
        } catch (const Refused &r) {
            c.notice("Error in the condition of breakpoint " + std::to_string(b.num) + ": " +
                     r.msg);
            return 1;
        }
    }
    if (b.ignore) {
        b.ignore--;
        return 0;
    }
    b.crossed++;
    // With hitn 3, '=' stops at the third crossing only, '>' at the third and each later one, '%'
    // at the third, sixth and so on. A hitn of 0 skips the '%' test, which would divide by zero.
    // Ignored passes are not crossings.
    if (b.hitop == '=' && b.crossed != b.hitn) return 0;
    if (b.hitop == '>' && b.crossed < b.hitn) return 0;
    if (b.hitop == '%' && b.hitn && b.crossed % b.hitn) return 0;
    b.hits++;
    return 1;
}

// The watchpoint whose word the bytes written touch, with the word's old value.
Breakpoint *watched(Dbgcore &c, const Oldbyte *w, size_t nw, uint32_t *old) {
    for (Breakpoint &b : c.bps) {
        if (!b.watch) continue;
        // Starts from the word as memory holds it now, so a byte that the step did not write keeps
        // its present value in *old. A word at the last address has a high byte of 0.
        uint32_t lo = c.m.mem[b.addr], hi = b.addr + 1 < MemSize ? c.m.mem[b.addr + 1] : 0;
        int hit = 0;
        // the first write of each byte holds its value before the step
        int seenlo = 0, seenhi = 0;
        for (size_t k = 0; k < nw; k++) {
            // A byte written twice, from 5 to 6 to 7, is logged with 5 and then 6; the seen flag
            // keeps the 5. An entry for the address is a hit whether or not the value changed.
            if (w[k].at == b.addr && !seenlo) lo = w[k].was, seenlo = hit = 1;
            if (w[k].at == b.addr + 1 && !seenhi) hi = w[k].was, seenhi = hit = 1;
        }
        // breaks() changes the counts, so it is asked only about words that were hit. The first
        // watchpoint that stops ends the search, and *old is set only then.
        if (hit && breaks(c, b)) {
            *old = lo | hi << 8;
            return &b;
        }
    }
    return nullptr;
}

// Notes a change of the frames for the record, which keeps those it can still step back over.
void logframe(Dbgcore &c, const Framechange &f) {
    if (!c.rec.bound) return;
    c.framelog.push_back(f);
    // At step 1000 with 100 steps recorded this is 900: a change stamped 900 belongs to a step
    // that can no longer be undone, one stamped 901 to the oldest that can.
    uint64_t oldest = c.m.steps - c.rec.past.size();  // the step count the record goes back to
    while (!c.framelog.empty() && c.framelog.front().step <= oldest)
        c.framelog.pop_front();
}

// Drops the frames that SP has moved past without their RET.
void dropframes(Dbgcore &c) {
    // The stack grows down and a frame holds SP as its CALL left it, so a higher SP means the
    // return address is already off the stack. The changes are logged as not vouched, and lost
    // counts them.
    while (!c.frames.empty() && c.m.sp > c.frames.back().sp) {
        logframe(c, {c.m.steps, 0, 0, c.frames.back()});
        c.frames.pop_back();
        c.lost++;
    }
}

// Follows the frames over the step just taken from the instruction at `at` with opcode op,
// SP before it sp.
void follow(Dbgcore &c, uint32_t at, uint8_t op, uint32_t sp) {
    if (op == uint8_t(Op::Call) || op == uint8_t(Op::Callr)) {
        // The step has been taken, so c.m.pc is the subroutine's first instruction and c.m.sp the
        // stack with the return address on it.
        Frame f{at, c.m.pc, c.m.sp};
        c.frames.push_back(f);
        logframe(c, {c.m.steps, 1, 0, f});
        return;
    }
    // A RET is vouched for only when SP stood exactly where the CALL left it. Any other RET
    // changes the frames only through dropframes(), by where SP ends up.
    if (op == uint8_t(Op::Ret) && !c.frames.empty() && c.frames.back().sp == sp) {
        logframe(c, {c.m.steps, 0, 1, c.frames.back()});
        c.frames.pop_back();
    }
    dropframes(c);
}

// Undoes the changes of the frames made after the step count the machine is back at.
void unfollow(Dbgcore &c) {
    // Newest first, so that each pop or push undoes the matching change. The machine must have
    // been stepped back already, as its step count marks where to end.
    while (!c.framelog.empty() && c.framelog.back().step > c.m.steps) {
        const Framechange &f = c.framelog.back();
        if (f.made)
            c.frames.pop_back();
        else
            c.frames.push_back(f.f), c.lost -= !f.vouched;
        // Comes last, since f refers to this entry.
        c.framelog.pop_back();
    }
}

// With a null b, num and addr keep their defaults. dbgforward() passes the total c.ran as done,
// dbgbackward() the number of steps it undid.
Halted stopped(Why why, const Breakpoint *b, uint32_t old, uint64_t done) {
    Halted h{why};
    if (b) h.num = b->num, h.addr = b->addr;
    h.old = old, h.done = done;
    return h;
}

}  // namespace

int32_t dbgeval(const Dbgcore &c, const std::string &text) { return evalon(c.m, text, &c.symbol); }

// Works on a zeroed machine without symbols: names are refused, and registers read as 0.
int32_t dbgnumber(const std::string &text) {
    Cpu none{};
    return evalon(none, text, nullptr);
}

uint32_t dbgaddress(const Dbgcore &c, const std::string &text) {
    if (text.find_first_not_of(" \t") == std::string::npos) refuse("an address is missing");
    // Values of 80000000H and up come back negative, so both ends of the range are tested.
    int32_t v = dbgeval(c, text);
    if (v < 0 || uint32_t(v) >= MemSize)
        refuse("no address " + hexh(uint32_t(v), 8) + " in memory");
    return uint32_t(v);
}

std::string dbgshow(int32_t v) {
    return hexh(uint32_t(v), uint32_t(v) > 0xFFFF ? 8 : 4) + " (" + std::to_string(v) + ")";
}

Before dbgat(const Cpu &m, uint32_t a) {
    Before b{};
    b.at = a;
    // Near the end of memory n comes out smaller than MaxLength, and the rest of code stays zero.
    for (b.n = 0; b.n < MaxLength && a + b.n < MemSize; b.n++)
        b.code[b.n] = m.mem[a + b.n];
    return b;
}

// Low byte first: 34H followed by 12H is 1234H. The address must be inside memory; only the byte
// after it may lie outside, and then reads as 0.
uint32_t dbgword(const Cpu &m, uint32_t a) {
    return m.mem[a] | (a + 1 < MemSize ? uint32_t(m.mem[a + 1]) << 8 : 0);
}

// The bpat flag spares the search at addresses without a breakpoint. A call can use up ignore
// counts and add crossings, so it belongs once to each arrival at an address. Of several
// breakpoints there, the first that stops wins and later ones are not counted.
Breakpoint *dbgstopsat(Dbgcore &c) {
    if (c.m.pc >= MemSize || !c.bpat[c.m.pc]) return nullptr;
    for (Breakpoint &b : c.bps)
        if (!b.watch && b.addr == c.m.pc && breaks(c, b)) return &b;
    return nullptr;
}

void dbgrestart(Dbgcore &c) {
    vmreset(&c.m, c.image, c.n, c.start);
    recstart(&c.rec, &c.m, c.io);
    if (c.rewind) c.rewind(c.io);
    // The breakpoints stay, with conditions and ignore counts as they are; only the counts of
    // crossings and stops begin again.
    for (Breakpoint &b : c.bps)
        b.hits = 0, b.crossed = 0;
    c.frames.clear(), c.framelog.clear(), c.lost = 0;
}

// Has to follow every change to c.bps: dbgstopsat() looks only where bpat is set, and dbgforward()
// looks for watched writes only when nwatch is not 0.
void dbgremark(Dbgcore &c) {
    std::fill(c.bpat.begin(), c.bpat.end(), 0);
    c.nwatch = 0;
    for (const Breakpoint &b : c.bps)
        if (!b.watch)
            c.bpat[b.addr] = 1;
        else
            c.nwatch++;
}

// Takes a step before it tests goals or breakpoints, so a breakpoint at the present PC does not
// hold it there. For Goal::Steps n is a total to be reached by c.ran, not a number of further
// steps. A slice of 0 runs without slices.
Halted dbgforward(Dbgcore &c, Goal goal, uint64_t n, uint32_t a, uint32_t sp, uint64_t slice) {
    if (c.m.stop == Stop::Halt || c.m.stop == Stop::Exit) return {Why::Notrunning};
    // a fault or a failed console left the machine before the instruction: try it again
    c.m.stop = Stop::Running, c.m.msg.clear();
    int fast = !c.rec.bound && !c.nwatch && c.rec.ahead.empty();
    c.rec.io.replay = 0;
    uint64_t sliced = 0;
    for (;;) {
        if (goal != Goal::Steps && c.limit && c.ran >= c.limit)
            return stopped(Why::Limit, nullptr, 0, c.ran);
        int dropped;
        // Read before the step, which moves PC and SP and may overwrite the instruction itself.
        uint32_t at = c.m.pc, sp0 = c.m.sp;
        uint64_t steps = c.m.steps;
        uint8_t op = at < MemSize ? c.m.mem[at] : 0;
        // with nothing to keep, the step is the machine's own, as in a plain run
        if (fast)
            dropped = 0, c.rec.wlog.clear(), vmstep(&c.m, &c.rec.io);
        else
            recstep(&c.rec, &c.m, &dropped);
        // the frames change only by a CALL, a RET or SP moving up past one
        if (c.m.steps != steps && (op == uint8_t(Op::Call) || op == uint8_t(Op::Callr) ||
                                   op == uint8_t(Op::Ret) || (c.m.sp > sp0 && !c.frames.empty())))
            follow(c, at, op, sp0);
        if (dropped)
            c.notice("The step-back record is full: it keeps the last " +
                     std::to_string(c.rec.bound) + " steps and drops older ones.");
        // A step that ended in a stop is not added to c.ran.
        if (c.m.stop != Stop::Running)
            return stopped(c.m.stop == Stop::Io ? Why::Io : Why::Ended, nullptr, 0, c.ran);
        c.ran++;
        uint32_t old;
        Breakpoint *w = c.nwatch && !c.rec.wlog.empty()
                            ? watched(c, c.rec.wlog.data(), c.rec.wlog.size(), &old)
                            : nullptr;
        if (w) return stopped(Why::Watchpoint, w, old, c.ran);
        // The goals come before the breakpoints: a run that reaches its goal on a breakpoint
        // reports Done and leaves that breakpoint's counts alone. A watchpoint has already won
        // over both.
        if (goal == Goal::Steps && c.ran >= n) break;
        if (goal == Goal::Address && c.m.pc == a) break;
        // The address alone is not enough in a recursive subroutine: an inner call returns to the
        // same place with a lower SP, and the run must go on until SP is back at the caller's
        // level.
        if (goal == Goal::Return && c.m.pc == a && c.m.sp >= sp) break;
        if (Breakpoint *b = dbgstopsat(c)) return stopped(Why::Breakpoint, b, 0, c.ran);
        if (slice && ++sliced >= slice) return stopped(Why::Slice, nullptr, 0, c.ran);
    }
    return stopped(Why::Done, nullptr, 0, c.ran);
}

Halted dbgbackward(Dbgcore &c, Goal goal, uint64_t n) {
    if (!c.rec.bound) return {Why::Off};
    uint64_t done = 0;
    for (;;) {
        if (c.rec.past.empty()) return stopped(Why::History, nullptr, 0, done);
        // e and the bytes must be read before recback(), which takes the step off the record; w is
        // a copy for that reason.
        const Steprec &e = c.rec.past.back();
        // the writes of the step about to be undone are the last of the record's bytes
        std::vector<Oldbyte> w(c.rec.mem.end() - long(e.nmem), c.rec.mem.end());
        recback(&c.rec, &c.m);
        unfollow(c);
        done++;
        uint32_t old;
        // the step undone wrote a watched word: stop before it
        if (goal == Goal::Forever && !w.empty()) {
            if (Breakpoint *wp = watched(c, w.data(), w.size(), &old))
                return stopped(Why::Watchpoint, wp, old, done);
        }
        // With Goal::Steps neither watchpoints nor breakpoints are asked, so their counts do not
        // change. At least one step is undone, even for n 0.
        if (goal == Goal::Steps && done >= n) break;
        if (Breakpoint *b = goal == Goal::Forever ? dbgstopsat(c) : nullptr)
            return stopped(Why::Breakpoint, b, 0, done);
    }
    return stopped(Why::Done, nullptr, 0, done);
}

void dbgsetreg(Dbgcore &c, const std::string &reg, int32_t v) {
    std::string r = upcase(reg);
    // a value the register cannot hold is refused, not cut down
    uint32_t top = r == "SP"              ? MemSize
                   : r == "PC"            ? MemSize - 1
                   : r == "Z" || r == "C" ? 1
                                          : 0xFFFF;
    int known = r == "A" || r == "SP" || r == "PC" || r == "Z" || r == "C" ||
                (r.size() == 2 && r[0] == 'R' && r[1] >= '0' && r[1] < '0' + NumRegs);
    if (!known) refuse("no register %" + reg);
    // -1 is stored as 0FFFFH and -8000H as 8000H; anything lower stays negative and is refused on
    // the next line.
    if (v < 0 && top == 0xFFFF && v >= -0x8000) v += 0x10000;  // a negative word
    if (v < 0 || uint32_t(v) > top) refuse("%" + reg + " holds 0 to " + hexh(top, 4));
    if (r == "A")
        c.m.r[0] = uint16_t(v);
    else if (r[0] == 'R')
        c.m.r[r[1] - '0'] = uint16_t(v);
    else if (r == "SP")
        c.m.sp = uint32_t(v);
    else if (r == "PC")
        c.m.pc = uint32_t(v);
    else if (r == "Z")
        c.m.z = v;
    else
        c.m.c = v;
}

int dbghand(Dbgcore &c) {
    // SP may have been raised by hand. This goes before the clearing because it can add entries to
    // the log.
    dropframes(c);
    c.framelog.clear();
    // the record holds what the machine did, not what was set by hand
    int held = !c.rec.past.empty() || !c.rec.ahead.empty();
    // Undoing older steps over values set by hand would give a state the machine was never in.
    // held is taken first, to tell the caller whether recorded steps were lost.
    recclear(&c.rec);
    return held;
}

void dbgsetmap(Dbgcore &c, const Srcmap *src) {
    c.src = src;
    c.symbol = nullptr;
    if (!src) return;
    // Captures the pointer and not the map, so the map must live until another call replaces it.
    c.symbol = [src](const std::string &name, int32_t *v) {
        const Mapsymbol *s = src->symbol(name);
        if (!s) return 0;
        *v = s->value;
        return 1;
    };
}

int dbgplace(const Dbgcore &c, uint32_t a, Srcpos *pos) {
    const Maprange *r = c.src ? c.src->at(a) : nullptr;
    // Returns 0 and leaves *pos alone when there is no map, no range at a, or a range that is not
    // code.
    if (!r || r->kind != Maprange::Code) return 0;
    *pos = r->shown();
    return 1;
}

std::string dbgfile(const Dbgcore &c, const std::string &name) {
    if (!c.src) refuse("no source map: lines need one, as kelm -G writes it");
    int k = c.src->file(name);
    const std::string &dir = c.src->directory;
    // A full path is tried again relative to the map's directory: with /src/p, the name /src/p/a
    // becomes a. The separator test keeps /src/pq/a from matching. The result is the name as the
    // map spells it.
    if (k < 0 && !dir.empty() && name.size() > dir.size() + 1 &&
        name.compare(0, dir.size(), dir) == 0 &&
        (name[dir.size()] == '/' || name[dir.size()] == '\\'))
        k = c.src->file(name.substr(dir.size() + 1));
    if (k < 0) refuse("no file " + name + " in the source map");
    return c.src->files[size_t(k)];
}

std::vector<uint32_t> dbglineaddrs(const Dbgcore &c, const std::string &file, int *line) {
    std::string fn = dbgfile(c, file);
    // *line is moved to the line that has the code, so the caller can show where the breakpoint
    // really went.
    int at = *line < 1 ? 0 : c.src->codeline(fn, *line);
    if (!at) refuse("no code at or after line " + std::to_string(*line) + " of " + file);
    *line = at;
    return c.src->addresses(fn, at);
}

static int samepos(const Srcpos &a, const Srcpos &b) {
    return a.line == b.line && a.file == b.file;
}

static int iscall(const Cpu &m) {
    uint8_t op = m.pc < MemSize ? m.mem[m.pc] : 0;
    return op == uint8_t(Op::Call) || op == uint8_t(Op::Callr);
}

// Must come before the first dbglinestep(). What it notes stays in c.step, so a line step cut into
// slices still compares with the line it began on.
void dbglinestart(Dbgcore &c, int over) {
    c.step = Linestep();
    c.step.over = over;
    c.step.placed = dbgplace(c, c.m.pc, &c.step.at);
    c.step.depth = c.frames.size();
}

Halted dbglinestep(Dbgcore &c, uint64_t slice) {
    Linestep &l = c.step;
    uint64_t begin = c.ran;
    for (;;) {
        uint64_t left = slice ? slice - (c.ran - begin) : 0;
        // Tested before left is used, because a left of 0 would tell dbgforward() to run without
        // slices. The limit is tested here too, since Goal::Steps passes it by.
        if (slice && c.ran - begin >= slice) return stopped(Why::Slice, nullptr, 0, c.ran);
        if (c.limit && c.ran >= c.limit) return stopped(Why::Limit, nullptr, 0, c.ran);
        Halted h{Why::Done};
        if (l.incall) {
            h = dbgforward(c, Goal::Return, 0, l.a, l.sp, left);
            // A stop inside the subroutine leaves incall set, so the next call goes on towards the
            // same return.
            if (h.why != Why::Done) return h;
            l.incall = 0;
        } else if (l.over && iscall(c.m)) {
            // The return address is taken as three bytes past the call: 0103H for one at 0100H. SP
            // before the call is the level to come back to.
            l.incall = 1, l.a = c.m.pc + 3, l.sp = c.m.sp;
            continue;
        } else {
            h = dbgforward(c, Goal::Steps, c.ran + 1, 0, 0, 0);
            if (h.why != Why::Done) return h;
        }
        Srcpos p;
        // Without a line to leave, one instruction, or one whole call when stepping over, is the
        // step.
        if (!l.placed) return h;
        if (!dbgplace(c, c.m.pc, &p)) continue;  // code the map does not show
        // Fewer frames mean that the subroutine returned, which ends the step even if its caller
        // is on the same line, as in recursion.
        if (!samepos(p, l.at) || c.frames.size() < l.depth) return h;
    }
}

Halted dbglineback(Dbgcore &c, int over) {
    Srcpos start, p;
    int placed = dbgplace(c, c.m.pc, &start);
    size_t depth = c.frames.size();
    Halted h = dbgbackward(c, Goal::Steps, 1);
    // stepping back over a CALL: back through the subroutine to the CALL
    auto back = [&]() {
        // Undoing a RET brings its frame back, so there are more frames than before; undoing the
        // matching CALL restores the depth. False means that the record ran out or is off, with
        // the reason in h.
        while (h.why == Why::Done && over && c.frames.size() > depth)
            h = dbgbackward(c, Goal::Steps, 1);
        return h.why == Why::Done;
    };
    if (!back() || !placed) return h;
    // out of the line it began on and of code the map does not show
    while (!dbgplace(c, c.m.pc, &p) || samepos(p, start)) {
        h = dbgbackward(c, Goal::Steps, 1);
        if (!back()) return h;
    }
    // then back to the first step of the line it reached, over the CALLs it made
    depth = c.frames.size();
    // Looks at the step before without undoing it, and stops when that lies on another line. If
    // 0100H, 0103H and 0105H are one line and 0105H was reached, it goes back to 0100H. An empty
    // record here still ends as Done.
    for (Srcpos q; !c.rec.past.empty();) {
        uint32_t prev = c.rec.past.back().before.pc;
        uint32_t from = prev;
        // a RET's step came back here: the line is where its CALL was
        if (over && prev < MemSize && c.m.mem[prev] == uint8_t(Op::Ret) && !c.framelog.empty() &&
            c.framelog.back().step == c.m.steps && c.framelog.back().vouched)
            from = c.framelog.back().f.call;
        if (!dbgplace(c, from, &q) || !samepos(q, p)) break;
        h = dbgbackward(c, Goal::Steps, 1);
        if (!back()) return h;
    }
    return h;
}

}  // namespace kelm
