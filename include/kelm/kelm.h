// kelm as a library: one whole assembly in the calling process, with the command line's
// options, the console's output and errors on streams of the caller's choosing.
//
// The assembler keeps its state in one record, so one assembly runs at a time in a process:
// a call made while another runs (from another thread) writes why to err and returns
// kelm::busy, leaving the assembly under way alone. Calls made one after the other each
// start as a new process would. The files of the run (sources, profile, object file, image,
// listing, symbol file) are read and written by their names, relative to the current
// directory, as the command line reads and writes them.
#pragma once

#include <cstdio>

namespace kelm {

// The status of a call refused because another assembly is running in the process.
inline constexpr int busy = 8;

// Assembles with the command line argv[0..argc-1] (argv[0] the program's name, argv[argc]
// null), as the kelm program would: the progress lines, the reports without a listing and
// everything else the console's output gets go to out, the banner, the verdict and the
// fatal messages to err. Returns the exit status the program would end with (0 clean, 1
// errors reported, 6 or 7 fatal ends) or busy; the process's standard streams are not
// touched, nor its current directory.
int assemble(int argc, char **argv, std::FILE *out, std::FILE *err);

}  // namespace kelm
