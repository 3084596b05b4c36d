// The terminal debugger: commands, the stops, and with a source map the source lines.
#include "kelmvm/debug.h"

#include "kelmvm/dbgcore.h"
#include "kelmvm/record.h"
#include "platform/lineedit.h"
#include "platform/platform.h"
#include "profile/profile.h"
#include "reader/reader.h"

#include <cctype>
#include <cerrno>
#include <cstring>
#include <deque>
#include <map>
#include <string>
#include <vector>

namespace kelm {

namespace {

// Runs a debugging session in the terminal: vmdebug reads a line, command finds its handler in a
// table, and the handler drives the core's functions and prints what came of it. One Session is
// shared throughout: the core's state, with the options, the source texts read so far and list's
// position added. Runs forward end in tell and runs backward in tellback, which say why the
// machine stopped and then show the place. A handler that cannot go on calls refuse; the Refused
// it raises ends that command in vmdebug's loop, and the session goes on.
struct Session : Dbgcore {
    const Dbgopts &o;
    int ended = 0;                                          // quit
    std::map<std::string, std::vector<std::string>> texts;  // source files' lines, read once
    std::string listfile;                                   // where list goes on from
    int listline = 0;                                       // the line it centres on, 0 for none
    int listnext = 0;  // the line after the last it showed, 0 when it centres
    Session(const Dbgopts &opts) : o(opts) { limit = o.limit; }
    void say(const std::string &s) {
        // the debugger's lines begin on a line of their own after the program's output
        if (rec.io.midline) std::fputc('\n', o.out), rec.io.midline = 0;
        std::fputs(s.c_str(), o.out);
        std::fputc('\n', o.out);
    }
    // The core calls this in the middle of a run, perhaps while the program has half a line
    // written, so the remark goes through say to begin on a line of its own.
    void notice(const std::string &s) override { say(s); }
};

// Reads a command's count; only a blank text gives dflt. A written 0 stays 0, and each caller
// decides what that means. The value comes through an int32_t, so 2147483647 is the largest count.
uint64_t count(const std::string &text, uint64_t dflt) {
    if (trim(text).empty()) return dflt;
    int32_t v = dbgnumber(text);
    if (v < 0) refuse("a count cannot be negative");
    return uint64_t(v);
}

// ---- the machine's stops

// ---- the source, through the map

// The lines of a source file as the map names it, relative to the run's directory (else to
// the current one), read once; none when it cannot be read.
const std::vector<std::string> &sourcelines(Session &s, const std::string &file) {
    auto it = s.texts.find(file);
    if (it != s.texts.end()) return it->second;
    // The entry is made before the file is opened, so a file that cannot be read is remembered as
    // having no lines and is not tried again. The reference stays good while other files are
    // added, since a std::map does not move its elements.
    std::vector<std::string> &lines = s.texts[file];
    // A name that starts at a root or a drive is opened as it stands; only a relative one is tried
    // under the map's directory first. s.src is read here without a check, so callers must have a
    // map.
    int absolute = !file.empty() && (file[0] == '/' || file[0] == '\\' || drivename(file.c_str()));
    std::FILE *f = nullptr;
    if (!absolute && !s.src->directory.empty())
        f = std::fopen((s.src->directory + "/" + file).c_str(), "rb");
    if (!f) f = std::fopen(file.c_str(), "rb");
    if (!f) return lines;
    std::string line;
    for (int ch; (ch = std::fgetc(f)) != EOF;) {
        if (ch != '\n') {
            line += char(ch);
            continue;
        }
        // The file is opened as bytes, so the CR of a CR LF ending is still there and is taken off
        // here.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(line);
        line.clear();
    }
    // A last line that has no newline after it still counts as a line.
    if (!line.empty()) lines.push_back(line);
    std::fclose(f);
    return lines;
}

// The text of a source line, without the blanks around it; empty when it cannot be read.
std::string linetext(Session &s, const std::string &file, int line) {
    const std::vector<std::string> &lines = sourcelines(s, file);
    // Map lines count from 1 and the vector from 0. A line past the end, as when the source was
    // shortened after the map was made, gives an empty text.
    return line >= 1 && size_t(line) <= lines.size() ? trim(lines[size_t(line) - 1]) : "";
}

// "FILE:LINE" of the instruction at a, or "" without a map's line for it.
std::string placeof(Session &s, uint32_t a) {
    Srcpos p;
    return dbgplace(s, a, &p) ? p.file + ":" + std::to_string(p.line) : "";
}

// The name of the label or entry point at a, or "" for none; with below, the nearest at
// or below a, as the code a is in (a macro's local labels, @1, name no code).
std::string labelat(Session &s, uint32_t a, int below = 0) {
    if (!s.src) return "";
    const Mapsymbol *best = nullptr;
    // The symbols are searched in full, in no assumed order: an exact match returns at once, else
    // the highest one below a is kept. With labels at 100H and 120H, 125H gives the second when
    // below is set and "" when it is not.
    for (const Mapsymbol &y : s.src->symbols) {
        if ((y.kind != Mapsymbol::Label && y.kind != Mapsymbol::Entry) || y.name[0] == '@')
            continue;
        uint32_t v = uint32_t(y.value);
        if (v == a) return y.name;
        if (below && v < a && (!best || v > uint32_t(best->value))) best = &y;
    }
    return best ? best->name : "";
}

void where(Session &s) {
    // This check comes first because the code below reads the bytes at PC and looks PC up in the
    // map.
    if (s.m.pc >= MemSize) {
        s.say("PC is " + hexw(s.m.pc) + ", past the end of memory");
        return;
    }
    Srcpos p;
    if (s.src && dbgplace(s, s.m.pc, &p)) {
        std::string text = linetext(s, p.file, p.line);
        s.say(p.file + ":" + std::to_string(p.line) + (text.empty() ? "" : "  " + text));
        // r is used without a null check because dbgplace has just found a line for this same
        // address.
        const Maprange *r = s.src->at(s.m.pc);
        if (r->expanded)
            s.say("  in macro " + r->macro + ", body line " + std::to_string(r->bodyline));
        // Showing a stop also moves list there: listnext goes back to 0, so the next bare list
        // centres on this line and does not go on from an earlier listing.
        s.listfile = p.file, s.listline = p.line, s.listnext = 0;
    }
    size_t len;
    s.say("=> " + insnline(s.map, dbgat(s.m, s.m.pc), &len));
}

// Where text points for break, until and list: FILE:LINE through the map (the next line
// with code when that one has none), else an expression's address. *said names the line.
uint32_t locate(Session &s, const std::string &text, std::string *said) {
    std::string t = trim(text);
    // The last colon is the one that counts, so a file name with a drive, as in C:\a.k:12, still
    // splits before the 12.
    size_t colon = t.rfind(':');
    std::string digits = colon == std::string::npos ? "" : t.substr(colon + 1);
    // Anything that does not end in a colon and one to nine digits is taken as an expression. The
    // bound of nine digits keeps std::stoi below from overflowing an int.
    if (colon == std::string::npos || colon == 0 || digits.empty() || digits.size() > 9 ||
        digits.find_first_not_of("0123456789") != std::string::npos) {
        uint32_t a = dbgaddress(s, t);
        std::string at = s.src ? placeof(s, a) : "";
        *said = at;
        return a;
    }
    std::string file = trim(t.substr(0, colon));
    int want = std::stoi(digits), line = want;
    std::vector<uint32_t> a = dbglineaddrs(s, file, &line);
    *said = dbgfile(s, file) + ":" + std::to_string(line);
    if (line != want) *said += " (line " + std::to_string(want) + " has no code)";
    // A line may have code at several addresses; only the first of them is used, so a breakpoint
    // on the line is a single one.
    return a.front();
}

// Puts the machine's final state into words. It says nothing for a stop that is not one of these
// four, so a caller may not count on a line being printed.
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

// Says why a run forward stopped, and where.
void tell(Session &s, const Halted &h) {
    switch (h.why) {
    case Why::Notrunning:
        s.say("The program is not running: 'run' starts it again, 'reverse-stepi' steps back.");
        return;
    case Why::Limit:
        s.say("Stopped after " + std::to_string(h.done) + " steps without reaching a stop.");
        break;
    // A console failure shows no place: vmdebug leaves its loop as soon as this command returns.
    case Why::Io: sayend(s); return;
    case Why::Ended: sayend(s); break;
    case Why::Watchpoint:
        s.say("Watchpoint " + std::to_string(h.num) + ": word at " + hexw(h.addr));
        s.say("Old value = " + hexw(h.old));
        // The write has already happened, so the new word is read from memory, while the old one
        // can only come from h.
        s.say("New value = " + hexw(dbgword(s.m, h.addr)));
        break;
    case Why::Breakpoint:
        s.say("Breakpoint " + std::to_string(h.num) + ", at " + hexw(s.m.pc));
        break;
    // A goal reached needs no explanation; the place shown below is the whole answer.
    default: break;
    }
    where(s);
}

void forward(Session &s, Goal goal, uint64_t n, uint32_t a, uint32_t sp = 0) {
    // The step limit is for one command, so the count starts from 0 here; dbgforward itself keeps
    // adding to it.
    s.ran = 0;
    tell(s, dbgforward(s, goal, n, a, sp, 0));
}

// Says why a run backward stopped, and where; quiet where a count of 0 took no step.
void tellback(Session &s, const Halted &h, int quiet) {
    if (h.why == Why::Off) {
        s.say("The step-back record is off: 'set record N' keeps the last N steps.");
        return;
    }
    if (h.why == Why::History)
        s.say(h.done || !quiet ? "No more reverse-execution history." : "");
    else if (h.why == Why::Watchpoint)
        s.say("Watchpoint " + std::to_string(h.num) + ": word at " + hexw(h.addr));
    else if (h.why == Why::Breakpoint)
        s.say("Breakpoint " + std::to_string(h.num) + ", at " + hexw(s.m.pc));
    where(s);
}

// Runs backward: n steps, or until a breakpoint or a watched write.
void backward(Session &s, Goal goal, uint64_t n) {
    tellback(s, dbgbackward(s, goal, n), goal == Goal::Steps && !n);
}

// ---- the commands

void restart(Session &s) { dbgrestart(s); }

// Register 0 is the one written %A; the others go by their number. SP at MemSize or above means
// nothing is pushed, which the listing points out.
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
        // Pads the number to the five columns of the heading. A number of five digits or more
        // still gets one blank, so the columns shift but do not run together.
        line += std::string(line.size() < 5 ? 5 - line.size() : 1, ' ');
        line += b.watch ? "watchpoint  " : "breakpoint  ";
        std::string a = hexw(b.addr);
        line += a + std::string(a.size() < 9 ? 9 - a.size() : 1, ' ');
        std::string at = s.src && !b.watch ? placeof(s, b.addr) : "";
        line += b.watch ? "the word written" : at.empty() ? "the instruction" : at;
        s.say(line);
        if (!b.cond.empty()) s.say("        stop only if " + b.cond);
        if (b.hits)
            s.say("        hit " + std::to_string(b.hits) + (b.hits == 1 ? " time" : " times"));
        if (b.ignore) s.say("        ignore the next " + std::to_string(b.ignore) + " hits");
    }
}

void remark(Session &s) { dbgremark(s); }

void addbreak(Session &s, const std::string &arg, int watch) {
    std::string where = arg, cond;
    size_t k = arg.find(" if ");
    // A condition with no place before it, "break if EXPR", leaves where blank, which stands for
    // PC further down; a watchpoint has no such default and is refused.
    if (trim(arg).rfind("if ", 0) == 0)
        where = "", cond = trim(arg).substr(3);
    else if (k != std::string::npos)
        where = arg.substr(0, k), cond = trim(arg.substr(k + 4));
    if (watch && trim(where).empty()) refuse("watch needs an address");
    std::string said;
    uint32_t a = trim(where).empty() ? s.m.pc
                 : watch             ? dbgaddress(s, where)
                                     : locate(s, where, &said);
    if (trim(where).empty() && s.src && !watch) said = placeof(s, a);
    // The check is needed for the default too: PC itself can be past the end of memory, and the
    // address becomes an index into the marks kept per address.
    if (a >= MemSize) refuse("no address " + hexw(a) + " in memory");
    if (!cond.empty()) dbgeval(s, cond);  // a condition that cannot be read is refused now
    // The two zeros are ignore and hits; the members after them keep their defaults, as this front
    // sets no hit condition. Numbers are taken from nextnum and not from the vector's size, so
    // deleting a breakpoint does not free its number for another.
    s.bps.push_back({s.nextnum++, watch, a, cond, 0, 0});
    // The marks by address and the count of watchpoints are derived from bps, so they must be
    // renewed before the machine runs again.
    remark(s);
    s.say((watch ? "Watchpoint " : "Breakpoint ") + std::to_string(s.bps.back().num) +
          (watch ? ": word at " : " at ") + hexw(a) + (said.empty() ? "" : ": " + said));
}

Breakpoint &findbp(Session &s, const std::string &w) {
    // A blank text gives 0, which matches nothing because numbering starts at 1. The reference
    // returned points into bps and is good only until that vector changes.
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
        // b is an element of bps itself, so its distance from data() is its index. After the erase
        // b must not be used.
        s.bps.erase(s.bps.begin() + (&b - s.bps.data()));
    }
    remark(s);
}

void ignore(Session &s, const std::string &arg) {
    std::string a = trim(arg);
    size_t sp = a.find_first_of(" \t");
    if (sp == std::string::npos) refuse("ignore needs a breakpoint number and a count");
    Breakpoint &b = findbp(s, a.substr(0, sp));
    // The count replaces what was left of an earlier one, so a count of 0 makes the breakpoint
    // stop again at once.
    b.ignore = count(a.substr(sp), 0);
    s.say("Will ignore the next " + std::to_string(b.ignore) + " crossings of breakpoint " +
          std::to_string(b.num) + ".");
}

void print(Session &s, const std::string &arg) {
    if (trim(arg).empty()) refuse("print needs an expression");
    s.say(trim(arg) + " = " + dbgshow(dbgeval(s, arg)));
}

// x/NF ADDR: N units from ADDR in format F: x and d words, b bytes, c characters, i
// instructions.
void examine(Session &s, const std::string &arg) {
    std::string a = trim(arg), form;
    if (!a.empty() && a[0] == '/') {
        // Splits the format from the address: for "/8i 100H" the blank is at 3, so form is "8i"
        // and a is " 100H".
        size_t sp = a.find_first_of(" \t");
        form = a.substr(1, sp == std::string::npos ? std::string::npos : sp - 1);
        a = sp == std::string::npos ? "" : a.substr(sp);
    }
    size_t d = form.find_first_not_of("0123456789");
    uint64_t n = d == 0 ? 1 : std::stoull(form.substr(0, d));
    // A format of digits alone means hexadecimal words. In "8i" the letter is at d = 1; in "i" it
    // is at 0 and the count is 1. Anything after the letter is refused below.
    char f = d == std::string::npos ? 'x' : char(std::tolower((unsigned char)form[d]));
    if (d != std::string::npos && (form.size() > d + 1 || !std::strchr("xdbci", f)))
        refuse("bad format '" + form +
               "': x, d (words), b (bytes), c (characters), i (instructions)");
    uint32_t p = trim(a).empty() ? s.m.pc : dbgaddress(s, a);
    if (f == 'i') {
        // Instructions differ in length, so p moves on by the length insnline reports. The listing
        // ends quietly at the end of memory, even when fewer than n were shown.
        for (uint64_t k = 0; k < n && p < MemSize; k++) {
            size_t len;
            s.say((p == s.m.pc ? "=> " : "   ") + insnline(s.map, dbgat(s.m, p), &len));
            p += uint32_t(len);
        }
        return;
    }
    // A row holds 16 bytes of memory whatever the format: 8 words of two bytes, or 16 single bytes
    // or characters.
    uint32_t unit = f == 'x' || f == 'd' ? 2 : 1, per = unit == 2 ? 8 : 16;
    std::string line;
    for (uint64_t k = 0; k < n; k++, p += unit) {
        // A word needs both its bytes inside memory: at MemSize - 1 there is only one, so the
        // listing stops there. The row begun is printed first, or its values would be lost.
        if (p + unit > MemSize) {
            if (!line.empty()) s.say(line);
            line.clear();
            s.say("Memory ends at " + hexw(MemSize - 1) + ".");
            break;
        }
        if (k % per == 0) line = hexw(p) + ":";
        uint32_t v = unit == 2 ? dbgword(s.m, p) : s.m.mem[p];
        if (f == 'x')
            line += " " + hexw(v);
        else if (f == 'd')
            line += " " + std::to_string(v);
        else if (f == 'b')
            line += " " + hexh(v, 2);
        else
            line += v >= 32 && v < 127 ? std::string(" '") + char(v) + "'" : " " + hexh(v, 2);
        // A row goes out when it is full or when the last unit is in it: ten words give a row of
        // eight, after k = 7, and a row of two, after k = 9.
        if (k % per == per - 1 || k + 1 == n) s.say(line), line.clear();
    }
}

void setcmd(Session &s, const std::string &arg) {
    std::string a = trim(arg);
    if (a.rfind("record", 0) == 0 && (a.size() == 6 || a[6] == ' ')) {
        // "set record" without a number goes back to the default bound. A smaller bound takes
        // effect at once through rectrim, and 0 empties the record as well as turning it off.
        s.rec.bound = count(a.substr(6), DefaultRecord);
        rectrim(&s.rec);
        if (!s.rec.bound) recclear(&s.rec);
        s.say(s.rec.bound
                  ? "The step-back record keeps the last " + std::to_string(s.rec.bound) + " steps."
                  : "The step-back record is off.");
        return;
    }
    size_t eq = a.find('=');
    // The first '=' divides the command, so any later one belongs to the expression. If that first
    // one is half of "==", the text is a comparison and not an assignment, and is refused.
    if (eq == std::string::npos || a.compare(eq, 2, "==") == 0)
        refuse("set needs %REGISTER = VALUE, *ADDRESS = VALUE or record N");
    std::string lhs = trim(a.substr(0, eq));
    int32_t v = dbgeval(s, a.substr(eq + 1));
    if (!lhs.empty() && lhs[0] == '*') {
        uint32_t p = dbgaddress(s, lhs.substr(1));
        if (p + 1 >= MemSize) refuse("a word at " + hexw(p) + " passes the end of memory");
        // The low byte goes first: 1234H puts 34H at p and 12H at p + 1. Bits above the low
        // sixteen are dropped.
        s.m.mem[p] = uint8_t(v), s.m.mem[p + 1] = uint8_t(uint32_t(v) >> 8);
    } else if (!lhs.empty() && lhs[0] == '%') {
        dbgsetreg(s, lhs.substr(1), v);
    } else {
        refuse("set needs %REGISTER = VALUE, *ADDRESS = VALUE or record N");
    }
    // These changes are not steps of the machine, so the record could not undo them; dbghand must
    // follow each one so that the frames and the record agree with the new state. A refusal above
    // leaves before anything is changed.
    if (dbghand(s)) s.say("The step-back record starts again here.");
}

// With a map, each frame names its line and the subroutine it is in; a line of a macro's
// expansion is a frame of its own, the body line inside the call's line.
void backtrace(Session &s, const std::string &) {
    size_t k = 0;
    auto in = [&s](uint32_t a) {
        std::string name = labelat(s, a, 1);
        return name.empty() ? std::string() : " in " + name;
    };
    // Inside a macro's expansion PC gets two entries, #0 for the body line and #1 for the line of
    // the call, so the CALL frames below are numbered from 2 and not from 1.
    const Maprange *r = s.src ? s.src->at(s.m.pc) : nullptr;
    if (r && r->kind == Maprange::Code && r->expanded)
        s.say("#" + std::to_string(k++) + "  " + hexw(s.m.pc) + "  macro " + r->macro +
              ", body line " + std::to_string(r->bodyline));
    std::string at = s.src ? placeof(s, s.m.pc) : "";
    s.say("#" + std::to_string(k++) + "  " + hexw(s.m.pc) +
          (at.empty() ? "" : "  " + at + in(s.m.pc)));
    for (auto f = s.frames.rbegin(); f != s.frames.rend(); ++f, ++k) {
        // The address shown is the one the frame returns to, three bytes after its CALL: a CALL at
        // 100H shows 103H. The source line is looked up at the CALL itself, since the bytes after
        // it may belong to another line.
        std::string line = "#" + std::to_string(k) + "  " + hexw(f->call + 3) + "  ";
        std::string from = s.src ? placeof(s, f->call) : "", to = labelat(s, f->to);
        if (!from.empty()) line += from + in(f->call) + ", ";
        line += "after the CALL at " + hexw(f->call) + " to " +
                (to.empty() ? hexw(f->to) : to + " (" + hexw(f->to) + ")") + ", SP " + hexw(f->sp);
        s.say(line);
        // the return address the RET will pop is no longer the CALL's
        uint32_t back = dbgword(s.m, f->sp);
        if (f->sp + 1 < MemSize && back != f->call + 3)
            s.say("    (its return address at " + hexw(f->sp) + " now reads " + hexw(back) +
                  ": the RET will not come back here, so the frames from here out are not "
                  "vouched for)");
    }
    if (s.lost)
        s.say("(since the start " + std::to_string(s.lost) +
              (s.lost == 1 ? " frame was" : " frames were") +
              " dropped without a RET: SP moved past the return address another way)");
    // which ones, as far as the step-back record reaches: the frames it no longer vouches for
    for (const Framechange &c : s.framelog) {
        // Only frames taken away without their own RET are listed. This list can be shorter than
        // the count in lost, because lost counts from the start and framelog does not.
        if (c.made || c.vouched) continue;
        std::string to = labelat(s, c.f.to);
        s.say("    dropped after step " + std::to_string(c.step) + ": the frame of the CALL at " +
              hexw(c.f.call) + " to " +
              (to.empty() ? hexw(c.f.to) : to + " (" + hexw(c.f.to) + ")") + ", SP " +
              hexw(c.f.sp));
    }
}

void finish(Session &s, const std::string &) {
    if (s.frames.empty()) refuse("finish needs a frame: no CALL is under way");
    // A copy, not a reference: the run takes frames off the vector, this one included, while its
    // values are still wanted as the goal.
    const Frame f = s.frames.back();
    // The RET pops the two bytes of the return address, so SP ends at f.sp + 2: a frame with SP at
    // 0FF0H is done at 0FF2H. The bound on SP matters in recursion, where a deeper call returns to
    // the same address with a lower SP.
    forward(s, Goal::Return, 0, f.call + 3, f.sp + 2);
}

// step and next: to the next source line, into a CALL or over it; by instruction without
// a map.
void linestep(Session &s, const std::string &a, int over) {
    uint64_t n = count(a, 1);
    for (uint64_t k = 0; k < n; k++) {
        // The limit applies to each line stepped, not to the N of them together.
        s.ran = 0;
        dbglinestart(s, over);
        Halted h = dbglinestep(s, 0);
        // Lines passed on the way are not shown: only the last one, or the stop that cut the count
        // short, is told. A count of 0 does nothing and says nothing.
        if (h.why != Why::Done || k + 1 == n) return tell(s, h);
    }
}

void step(Session &s, const std::string &a) { linestep(s, a, 0); }
void next(Session &s, const std::string &a) { linestep(s, a, 1); }

void revstep(Session &s, const std::string &a) {
    uint64_t n = count(a, 1);
    for (uint64_t k = 0; k < n; k++) {
        Halted h = dbglineback(s, 0);
        // As in linestep, only the last line or an early stop is told; quiet is 0 because a step
        // back was really asked for.
        if (h.why != Why::Done || k + 1 == n) return tellback(s, h, 0);
    }
}

// until without a place: next, as a way out of a loop's last line; with one, run to it.
void until(Session &s, const std::string &a) {
    if (trim(a).empty()) return next(s, a);
    std::string said;
    forward(s, Goal::Address, 0, locate(s, a, &said));
}

// Ten lines around the current line, a line given (FILE:LINE, or LINE of the current file)
// or an address's line; again, the ten after.
void list(Session &s, const std::string &arg) {
    if (!s.src) refuse("list needs the source map: -m FILE, as kelm -G writes it");
    std::string a = trim(arg);
    int centre = 0;
    // A bare number is a line of the current file and not an address, so an address must be
    // written so that it is not digits alone, as 100H. Ten digits or more would not be sure to fit
    // an int and go to locate instead.
    if (!a.empty() && a.find_first_not_of("0123456789") == std::string::npos && a.size() < 10) {
        if (s.listfile.empty()) refuse("no current source file: list FILE:LINE");
        centre = std::stoi(a);
    } else if (!a.empty()) {
        std::string said;
        uint32_t at = locate(s, a, &said);
        Srcpos p;
        if (!dbgplace(s, at, &p)) refuse("no source line for " + hexw(at));
        s.listfile = p.file, centre = p.line;
    } else if (s.listnext) {
        centre = 0;
    } else if (s.listline) {
        centre = s.listline;
    } else {
        refuse("no current source line: list FILE:LINE");
    }
    const std::vector<std::string> &lines = sourcelines(s, s.listfile);
    if (lines.empty()) refuse("cannot read " + s.listfile);
    // A line asked for is shown with five before it and four after: 20 gives 15 to 24. Near the
    // top the window starts at 1, so 3 gives 1 to 10.
    int first = centre ? std::max(1, centre - 5) : s.listnext;
    if (size_t(first) > lines.size())
        refuse("line " + std::to_string(first) + " is past the end of " + s.listfile + " (" +
               std::to_string(lines.size()) + " lines)");
    int last = std::min(int(lines.size()), first + 9);
    for (int l = first; l <= last; l++) {
        std::string num = std::to_string(l);
        s.say(std::string(num.size() < 5 ? 5 - num.size() : 0, ' ') + num + "  " +
              lines[size_t(l) - 1]);
    }
    // Lets a bare list go on from here. After the file's last line this is one past the end, and
    // the next bare list is refused with the file's length.
    s.listnext = last + 1;
}

void disassemble(Session &s, const std::string &arg) {
    std::string a = trim(arg), from = a, n = "8";
    size_t comma = a.find(',');
    if (comma != std::string::npos) from = a.substr(0, comma), n = a.substr(comma + 1);
    // The listing is examine's own, asked for in its syntax: "100H,4" becomes "/4i 100H". The
    // count is evaluated and written out again in decimal because examine's format takes decimal
    // digits only, so ",10H" arrives there as 16. A blank address is left blank and means PC.
    examine(s, "/" + std::to_string(count(n, 8)) + "i " + from);
}

const char helptext[] =
    "Commands (a register is written %A, %R1 to %R7, %SP, %PC, %Z, %C; numbers as kelm\n"
    "writes them, 10H for sixteen; expressions with kelm's operators, over the program's\n"
    "symbols too with -m; a place LOC is an address or, with -m, FILE:LINE):\n"
    "  break [LOC] [if EXPR] (b)    stop before the instruction at LOC (default PC)\n"
    "  watch ADDR [if EXPR]         stop after a step writes the word at ADDR\n"
    "  delete [N...] (d)            delete breakpoints and watchpoints (all without N)\n"
    "  ignore N COUNT               let breakpoint N pass COUNT times\n"
    "  info breakpoints (i b)       list them\n"
    "  run (r)                      start the program again and run it to a stop\n"
    "  restart                      start the program again, stopped before its first step\n"
    "  continue (c)                 run to a stop\n"
    "  until LOC (u), advance LOC   run to LOC or a stop; until alone is next\n"
    "  step [N] (s)                 to the next source line, into a CALL (with -m)\n"
    "  next [N] (n)                 to the next source line, over a CALL (with -m)\n"
    "  stepi [N] (si)               N instructions (default 1)\n"
    "  nexti [N] (ni)               N instructions, each CALL run to its return\n"
    "  reverse-step [N] (rs)        back to the start of the source line before\n"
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
    "  list [LOC|LINE] (l)          ten source lines around LOC or the current line;\n"
    "                               again, the next ten (with -m)\n"
    "  quit (q)                     end the session\n";

// One entry of a command table. run gets the rest of the line as typed, leading blank or slash
// included, so handlers trim it themselves. A null run marks info, whose next word is looked up in
// a table of its own.
struct Command {
    const char *name;
    void (*run)(Session &, const std::string &);
};

void advance(Session &s, const std::string &a) {
    std::string said;
    forward(s, Goal::Address, 0, locate(s, a, &said));
}
void breakcmd(Session &s, const std::string &a) { addbreak(s, a, 0); }
void watchcmd(Session &s, const std::string &a) { addbreak(s, a, 1); }
void cont(Session &s, const std::string &) { forward(s, Goal::Forever, 0, 0); }
void help(Session &s, const std::string &) { std::fputs(helptext, s.o.out); }
void quitcmd(Session &s, const std::string &) { s.ended = 1; }
void revcont(Session &s, const std::string &) { backward(s, Goal::Forever, 0); }
void revstepi(Session &s, const std::string &a) { backward(s, Goal::Steps, count(a, 1)); }

void stepi(Session &s, const std::string &a) {
    uint64_t n = count(a, 1);
    // A count of 0 neither runs the machine nor shows the place.
    if (n) forward(s, Goal::Steps, n, 0);
}

// A CALL runs until PC is the address after it with SP back where it was.
void nexti(Session &s, const std::string &a) {
    uint64_t n = count(a, 1);
    for (uint64_t k = 0; k < n && s.m.stop == Stop::Running; k++) {
        uint32_t pc = s.m.pc;
        // PC can be past the end of memory, where there is no byte to read; 0 stands in for the
        // opcode and the step below is left to report what happens.
        uint8_t op = pc < MemSize ? s.m.mem[pc] : 0;
        if (op == uint8_t(Op::Call) || op == uint8_t(Op::Callr)) {
            // SP before the CALL is the floor for the return, the same value finish gets as f.sp +
            // 2. A recursive call coming back to pc + 3 with a lower SP does not end the run.
            forward(s, Goal::Return, 0, pc + 3, s.m.sp);
            // PC anywhere else means something stopped the run first, such as a breakpoint inside
            // the subroutine, so the rest of the count is dropped.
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
    // A breakpoint stops before its instruction, so one at the start address has to be asked about
    // before any step is taken. It also moves that breakpoint's counts on, as a crossing.
    if (Breakpoint *b = dbgstopsat(s)) {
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
    {"list", list},
    {"next", next},
    {"nexti", nexti},
    {"print", print},
    {"quit", quitcmd},
    {"restart", restartcmd},
    {"reverse-continue", revcont},
    {"reverse-step", revstep},
    {"reverse-stepi", revstepi},
    {"run", run},
    {"set", setcmd},
    {"step", step},
    {"stepi", stepi},
    {"until", until},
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
    {"l",     "list"            },
    {"n",     "next"            },
    {"s",     "step"            },
    {"rs",    "reverse-step"    },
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
    // Abbreviations hold for the main table only. In info's table r must stay the beginning of
    // registers; turned into run it would match nothing there.
    for (auto &a : aliases)
        if (w == a[0] && table == commands) w = a[1];
    const Command *found = nullptr;
    std::string all;
    for (size_t k = 0; k < n; k++) {
        // A whole name wins over the longer names it begins, so step is found although stepi
        // matches it too.
        if (w == table[k].name) return table[k];
        if (std::strncmp(table[k].name, w.c_str(), w.size()) == 0) {
            all += std::string(all.empty() ? "" : ", ") + table[k].name;
            // A second match sets found to one past the table's end, a mark for "ambiguous" that
            // is compared but not read. The loop goes on so that the refusal can list each
            // candidate: "re" matches restart and the three reverse commands.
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
    // The slash ends the word too, so "x/8i 100H" gives x and "/8i 100H". It stays in the rest
    // because examine looks for it there.
    size_t e = l.find_first_of(" \t/");
    std::string word = l.substr(0, e), rest = e == std::string::npos ? "" : l.substr(e);
    const Command &c = lookup(word, commands, sizeof commands / sizeof commands[0], "command");
    if (c.run) return c.run(s, rest);
    // info takes a word of its own
    std::string r = trim(rest);
    size_t e2 = r.find_first_of(" \t");
    if (r.empty()) refuse("info needs breakpoints or registers");
    // The same rules of abbreviation apply here: "info b" finds breakpoints because no other entry
    // begins with b.
    const Command &i = lookup(r.substr(0, e2), infos, sizeof infos / sizeof infos[0], "info");
    i.run(s, e2 == std::string::npos ? "" : r.substr(e2));
}

// A map of another build shows lines that did not make these bytes: said once, at the start.
void checkmap(Session &s) {
    // Compares the bytes the map recorded for each range with the image, taking the byte at index
    // k as the one for address k. It runs before any command, and a mismatch only warns: the
    // session goes on with the map.
    const Srcmap &m = *s.src;
    for (const Maprange &r : m.ranges) {
        size_t k = 0;
        // k stops at the first byte that differs or that lies past the image's end; reaching the
        // range's size means the whole range agrees. The cast makes a char of 80H or more compare
        // as an unsigned byte.
        while (k < r.bytes.size() && r.address + k < s.n &&
               s.image[r.address + k] == uint8_t(r.bytes[k]))
            k++;
        if (k == r.bytes.size()) continue;
        s.say("The source map does not match the image: it has " + hexh(uint8_t(r.bytes[k]), 2) +
              " at " + hexw(r.address + uint32_t(k)) + " (" + r.at.file + ":" +
              std::to_string(r.at.line) + "), the image " +
              (r.address + k < s.n ? hexh(s.image[r.address + k], 2) : std::string("no byte")) +
              "; make both again with kelm -G.");
        return;
    }
}

}  // namespace

// Runs a whole session and returns when the commands end, on quit, or when the console fails. The
// image, the options and the map are kept by pointer or reference, so they must outlive the call.
int vmdebug(const uint8_t *image, size_t n, uint16_t start, const Dbgopts &o, Vmio *io,
            void (*rewind)(Vmio *)) {
    Session s(o);
    // The rewind hook is held back from the first restart, when the program has read no input yet,
    // and is put in place after it for the run and restart commands.
    s.image = image, s.n = n, s.start = start, s.io = io, s.rewind = nullptr;
    // The opcode map and the source map must be in place before where shows the first instruction
    // below.
    vmtables(&s.pro, &s.map);
    dbgsetmap(s, o.src);
    restart(s);
    s.rewind = rewind;
    if (o.src) checkmap(s);
    s.say("The program is loaded, stopped before its first instruction.");
    where(s);
    std::string last;
    while (!s.ended) {
        std::string line;
        if (!editline(o.cmds, o.out, o.prompt ? "(kelmvm) " : "", &line)) break;
        // At a prompt an empty line repeats the last command, which makes stepping quick. Without
        // a prompt, as when commands come from a file, an empty line does nothing.
        if (o.prompt && trim(line).empty()) line = last;
        if (o.prompt) edithistory(trim(line));
        // Kept before the command runs, so one that is refused can be repeated as well.
        last = line;
        try {
            command(s, line);
        } catch (const Refused &r) {
            // Refusals are written without their full stop, which is added here.
            s.say(r.msg + ".");
        }
        // With the console gone the program cannot go on, so the session ends and the result below
        // is VmFile. A halt, an exit or a fault does not end it: the user can still look around,
        // step back or run again.
        if (s.m.stop == Stop::Io) break;
        std::fflush(o.out);
    }
    if (std::fflush(o.out) != 0) return VmFile;
    // The result tells how the session went, not the program: a program that faulted or exited
    // with a status of its own still gives VmOk.
    return s.m.stop == Stop::Io ? VmFile : VmOk;
}

}  // namespace kelm
