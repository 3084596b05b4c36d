// The playground's debugger, for the page's debug worker: one session of the debuggers' core
// on the example machine, with the source map of its build, driven a command at a time, each
// command run in slices.
#pragma once

namespace kelm {

// The commands: forward to a breakpoint; to the next source line, into a CALL or over it;
// to the return of the current CALL; to an address (run to cursor); one instruction; and
// back: to where the line before began, one instruction, to a breakpoint.
enum Dbgcmd {
    DbgCont,
    DbgStep,
    DbgNext,
    DbgOut,
    DbgTo,
    DbgStepi,
    DbgBackstep,
    DbgBackstepi,
    DbgBackcont
};

// Why a command ended: its goal reached, a breakpoint, the program's end (HALT or SYS 0), a
// fault, the oldest step the record holds, or it was refused (webdbgmsg says why).
enum Dbgwhy { DbgDone, DbgBreak, DbgEnded, DbgFault, DbgOldest, DbgRefused };

// What webdbgget reads, after the registers 0 to 7: PC, SP, the flags, the steps executed,
// how the machine stands (kelmvm's Stop) and its exit status, the steps the record can take
// back and forward again, whether its bound dropped steps, the bound, the console bytes of the
// steps ahead, the steps the last command took, the address of the last instruction
// executed (a HALT's, once the program has ended), whether the session has its source map,
// and the frames of the CALLs under way.
enum Dbgvalue {
    DbgPc = 8,
    DbgSp,
    DbgZ,
    DbgC,
    DbgSteps,
    DbgStop,
    DbgStatus,
    DbgPast,
    DbgAhead,
    DbgFull,
    DbgBound,
    DbgOutahead,
    DbgTaken,
    DbgAt,
    DbgMapped,
    DbgDepth
};

extern "C" {
// Where webdbgsnap leaves memory (every byte) and the console's output (all the program
// wrote, the steps ahead's bytes at its end).
inline constexpr const char *dbgmem = "/tmp/dbg.mem";
inline constexpr const char *dbgout = "/tmp/dbg.out";

// A new session on the image fn (loaded at 0, run from 0), IN reading the bytes of in, with
// the source map mapfn that kelm -G wrote for it (empty: none; one that cannot be read leaves
// the session by address, webdbgmsg saying why): 0, else kelmvm's status for an image that
// cannot be loaded.
int webdbgstart(const char *fn, const char *in, const char *mapfn);
// The first address of line of file, or of the next line with code; -1 for none.
int webdbgaddr(const char *file, int line);
// Sets a breakpoint at every address of line of file, or of the next line with code: that
// line, or 0 when there is none.
int webdbgbreakline(const char *file, int line);
// Clears every breakpoint.
void webdbgnobreaks();
// Begins a command (a Dbgcmd; arg the address of DbgTo): 0, or DbgRefused.
int webdbgcmd(int cmd, double arg);
// Runs the command for at most budget steps: -1 while it goes on, else a Dbgwhy.
int webdbggo(double budget);
// A register (0 to 7) or a Dbgvalue.
double webdbgget(int k);
// Why the last command was refused, or the machine's message (a fault's).
const char *webdbgmsg();
// The instruction at PC as the terminal debugger shows it.
const char *webdbgwhere();
// The source line of the instruction at at, as lines of text: the file and the line (a
// macro's expansion: its call's), and for an expansion the macro and the body line; empty
// for code the map does not show.
const char *webdbgplace(int at);
// The address an expression in kelm's syntax over the program's symbols and the registers
// (%SP) names, in decimal, or "!" and why it names none: what the memory view follows.
const char *webdbgfollow(const char *text);
// Writes memory and the console to dbgmem and dbgout.
void webdbgsnap();
// Ends the session.
void webdbgend();
}

}  // namespace kelm
