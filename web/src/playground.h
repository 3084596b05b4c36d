// The playground's entry points, called from the page's worker: each runs one of the command
// line programs in-process on the files the worker has written into the current directory.
// The standard output and error of each run go to files the worker reads back, byte for
// byte what a terminal would have been given.
#pragma once

namespace kelm {

extern "C" {
// Where each run's standard output and standard error are kept.
inline constexpr const char *webout = "/tmp/stdout";
inline constexpr const char *weberr = "/tmp/stderr";
// The machine's console output, its trace and the message that ended a run that did not halt.
inline constexpr const char *vmout = "/tmp/vm.out";
inline constexpr const char *vmtrace = "/tmp/vm.trace";
inline constexpr const char *vmmsg = "/tmp/vm.msg";
inline constexpr const char *vmsteps = "/tmp/vm.steps";  // the steps taken, in decimal

// kelm with the arguments in args, one a line (no program name); its exit status.
int webkelm(const char *args);
// kelmdump with the arguments in args, one a line; its exit status.
int webdump(const char *args);
// Starts a run of the image or object file fn on the example machine with the console input
// in, for at most limit steps (0: none), tracing each step when trace is set: -1 once it is
// under way, else its exit status (the image could not be loaded).
int webvmstart(const char *fn, const char *in, double limit, int trace);
// Goes on with the run for at most budget steps: -1 while it runs on, else its exit status.
// A run that ends leaves its files above.
int webvmgo(double budget);
// Ends the run where it stands, leaving its files above.
void webvmstop();
// Fixes the clock to epoch seconds (a decimal text), or lets it run when epoch is empty.
void webclock(const char *epoch);
}

}  // namespace kelm
