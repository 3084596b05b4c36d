// What the debuggers share, the terminal's and the Debug Adapter's: the machine run through
// the step-back record, the breakpoints and watchpoints with their conditions and counts,
// the record of the frames, and expressions over the registers. Neither says anything here:
// a run ends with a Halted that says why, and each front tells it in its own way.
#pragma once

#include "kelmvm/machine.h"
#include "kelmvm/record.h"
#include "kelmvm/srcmap.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace kelm {

// A request that cannot be carried out, with what to say.
struct Refused {
    std::string msg;
};

[[noreturn]] void refuse(const std::string &msg);

struct Breakpoint {
    int num;
    int watch;  // a watchpoint: stop when a step writes the word at addr
    uint32_t addr;
    std::string cond;  // the text after "if", empty for none
    uint64_t ignore;   // crossings still to let pass
    uint64_t hits;
    int set = 0;           // which of a front's sets it belongs to, for a front that keeps several
    char hitop = 0;        // a hit condition: stop at the hitn-th crossing ('='), from it on ('>')
    uint64_t hitn = 0;     // or at every hitn-th ('%'); 0 for none
    uint64_t crossed = 0;  // crossings whose condition held, for the hit condition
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

// Why a run stopped: its goal reached, a breakpoint or a watched write, the program's end,
// the console's failure, the step limit, the end of a slice; the program that is not
// running, the record's start going back, the record being off.
enum class Why { Done, Breakpoint, Watchpoint, Ended, Io, Limit, Slice, Notrunning, History, Off };

struct Halted {
    Why why;
    int num = 0;        // the breakpoint or watchpoint
    uint32_t addr = 0;  // its address
    uint32_t old = 0;   // the watched word before the write
    uint64_t done = 0;  // the steps taken
};

// A step by source lines under way: where it began and, stepping over a CALL, where that
// returns to.
struct Linestep {
    int over = 0;    // CALLs are run to their return
    int placed = 0;  // it began on a line of the map
    Srcpos at;       // that line
    size_t depth = 0;
    int incall = 0;  // a CALL is being run to its return
    uint32_t a = 0, sp = 0;
};

struct Dbgcore {
    const uint8_t *image = nullptr;
    size_t n = 0;
    uint16_t start = 0;
    Vmio *io = nullptr;
    void (*rewind)(Vmio *) = nullptr;
    uint64_t limit = DefaultLimit;  // steps one command may run; 0 for no limit
    uint64_t ran = 0;               // steps the command under way has run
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
    // The value of a name in an expression, 1 when it is one; unset: no symbols.
    std::function<int(const std::string &, int32_t *)> symbol;
    const Srcmap *src = nullptr;  // the source map; null: everything by address
    Linestep step;
    virtual ~Dbgcore() = default;
    // Says a remark made while the machine runs (the record's bound reached).
    virtual void notice(const std::string &) {}
};

std::string upcase(std::string s);
std::string trim(const std::string &s);
std::string hexw(uint32_t v);
// The value of an expression in kelm's syntax over numbers, registers (%A) and, where the
// core has them, symbols; refused when it cannot be read.
int32_t dbgeval(const Dbgcore &c, const std::string &text);
// An expression over numbers alone, as a count is written.
int32_t dbgnumber(const std::string &text);
// An address: an expression whose value is one of memory's.
uint32_t dbgaddress(const Dbgcore &c, const std::string &text);
// A value as print shows it: 4 or 8 hexadecimal digits and the decimal.
std::string dbgshow(int32_t v);
// The bytes at a as a step would find them.
Before dbgat(const Cpu &m, uint32_t a);
// The word at a: its two bytes, or one at the top of memory.
uint32_t dbgword(const Cpu &m, uint32_t a);
// Sets the machine up afresh from the image, with the breakpoints' counts and the frames.
void dbgrestart(Dbgcore &c);
// Marks the breakpoints' addresses and counts the watchpoints, after a change of them.
void dbgremark(Dbgcore &c);
// The breakpoint at PC that stops the machine, if any, its counts moved on.
Breakpoint *dbgstopsat(Dbgcore &c);
// Runs forward by goal: n steps, to the address a (with SP at least sp for Return), or until
// anything stops it; at most slice steps in this call when slice is not 0. c.ran counts the
// steps against the limit, so that a run in slices keeps one count.
Halted dbgforward(Dbgcore &c, Goal goal, uint64_t n, uint32_t a, uint32_t sp, uint64_t slice);
// Runs backward: n steps, or until a breakpoint or a watched write.
Halted dbgbackward(Dbgcore &c, Goal goal, uint64_t n);
// Changes a register (%A ... %C, named without the %) to v, refused when it cannot hold it.
void dbgsetreg(Dbgcore &c, const std::string &reg, int32_t v);
// Follows a change made by hand: the frames SP left are dropped and the record starts again.
// 1 when the record held steps.
int dbghand(Dbgcore &c);

// ---- by source line, through the map

// Takes the map for the lines and the symbols (their values in expressions).
void dbgsetmap(Dbgcore &c, const Srcmap *src);
// The line shown for the instruction at a (a macro's expansion shows its call): 1 when the
// map has one.
int dbgplace(const Dbgcore &c, uint32_t a, Srcpos *pos);
// The map's name for a file a front names: as the map has it, relative to the run's
// directory, or by its last part; refused when the map has no such file.
std::string dbgfile(const Dbgcore &c, const std::string &name);
// The addresses of the line of file at *line, or of the next line with code, which *line
// becomes; refused when there is none.
std::vector<uint32_t> dbglineaddrs(const Dbgcore &c, const std::string &file, int *line);
// Begins a step to the next source line, into CALLs or over them.
void dbglinestart(Dbgcore &c, int over);
// Runs the step begun, at most slice steps in this call (0: no bound): Done on the next
// line, Slice when the slice ran out, else what stopped it first. Without a map a line is
// an instruction.
Halted dbglinestep(Dbgcore &c, uint64_t slice);
// Steps back to the first step of the line before, over the CALLs it made when over is set.
Halted dbglineback(Dbgcore &c, int over);

}  // namespace kelm
