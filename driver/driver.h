// The assembly driver: the run, the command line, the pass loop, the include stack.
#pragma once

#include "base/fatal.h"
#include "state/state.h"

#include <cstdio>
#include <string>
#include <vector>

namespace kelm {

struct Diagrec;  // diag/record.h

// What a run gathered for its source map, for the library's caller: pass 2's ranges and
// symbols (whole when done is set, also after a run with errors), the files read, the image.
struct Rundetail {
    int done = 0;  // pass 2 ran to its end
    std::vector<RangeNote> ranges;
    std::vector<SymbolNote> symbols;
    std::vector<std::string> files;
};

// One whole assembly with this command line; returns the exit status. Callable again.
int run(int argc, char **argv);
// run with the console's output and error stream given: nothing of the run reaches the
// standard streams. One assembly at a time in a process, the state being one record: a call
// made while another runs (from another thread, or from a callback of the run) writes why
// to err and returns RunBusy, leaving the run under way alone. With files, every file of the
// run goes through that set (platform/fsys.h) instead of the disk under the current directory.
// With records, every report of the run is also appended there as a record, as -E would
// write it, with -E or without. With detail, it gathers there what a source map is made of
// (as -G does).
class Fsys;
int runwith(int argc, char **argv, FILE *out, FILE *err, Fsys *files = nullptr,
            std::vector<Diagrec> *records = nullptr, Rundetail *detail = nullptr);
// Writes the source map of a clean run to the -G file, before the image is made; a map that
// cannot be written ends the run with status 1, the object file kept (srcmap.cpp).
void putmap();
inline constexpr int RunBusy = 8;  // the status of a call refused while another runs
// Reads every argument: sets list, casesens and objfn.
void getsw(int argc, char **argv);
// Copies argument n into s (at most size characters); -1 when there is none.
int getarg(int n, char *s, int size, int argc, char **argv);
// Upper-cases fn and checks its extension: 1 for ext2, 0 for ext1 (added when missing).
int extend(char *fn, const char *ext1, const char *ext2);
// Sets up the memory of pass 1 and runs it.
void pass1(int argc, char **argv);
// Brackets pass 2 with the object file's head and tail.
void pass2(int argc, char **argv);
// The exit handler: removes the file named in tmpfn.
void exit_clear();
// Ends the run with the usage text, status 7.
[[noreturn]] void usage();
// Reads --help, --version, -Q, -E and -P wherever they stand, before anything else happens;
// 1 when help or version was written and the run is over.
int prescan(int argc, char **argv);
// 1 when the switch arg takes a value: the rest of it, or else the next argument.
int takesvalue(const char *arg);
// The name cut at its first '.', with ext in place of what followed.
void newext(char *to, const char *from, const char *ext);
// Shows the message of a fatal end where it belongs.
void fatalshow(const Fatal &f);
// One pass over all source arguments.
void dopass(int argc, char **argv);

}  // namespace kelm
