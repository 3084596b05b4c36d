// kelmdump as a library: the inspector's whole run in the calling process, with its command
// line, the console's bytes on streams the caller gives or given back; and the formats it
// converts to, as data.
//
// The inspector keeps its state in one record, so one run goes at a time in a process; runs
// made one after the other each start as a new process would. Input files, the profile and
// the -o file are read and written by their names, relative to the current directory.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

namespace kelm {

// Runs the inspector with the command line argv[0..argc-1] (argv[0] the program's name,
// argv[argc] null), as the kelmdump program would: the product without -o, the help and the
// version go to out, every message to err. Returns the exit status the program would end
// with (0 done, 1 a file or an input fault, 2 a usage error, 6 out of memory). The
// process's standard streams are not touched.
int dump(int argc, char **argv, std::FILE *out, std::FILE *err);

struct DumpResult {
    int status = 0;        // the exit status the program would end with
    std::string out, err;  // every byte the console's two streams got
};

// The inspector with these arguments (without the program's name).
DumpResult dump(const std::vector<std::string> &args);

// A format the inspector converts the code to.
struct DumpFormat {
    std::string name;               // as -f takes it: "ihex", "vmem", ...
    std::string what;               // what it is, for a person: "Intel HEX"
    std::vector<std::string> args;  // the arguments that ask for it: {"-f", name}
    bool words = false;             // it writes words, of -w bits in the order of -e
};

// Every format of -f, in the order of kelmdump --help.
std::vector<DumpFormat> dumpformats();

}  // namespace kelm
