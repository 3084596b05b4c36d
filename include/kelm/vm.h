// The example machine (examples/INTER.PRO) as a library: a whole run of a program's bytes in
// the calling process, with its input given and its output and trace given back.
//
// Each call owns its machine: runs may follow one another, or go on in several threads at
// once.
#pragma once

#include <cstdint>
#include <string>

namespace kelm {

// The exit statuses of a run, as the kelmvm program ends with them; a program that ends with
// SYS 0 gives the low byte of its A register instead.
inline constexpr int machine_halt = 0;    // the program ran to a HALT
inline constexpr int machine_file = 1;    // the bytes are no program to run, or I/O failed
inline constexpr int machine_fault = 3;   // the machine stopped on a fault
inline constexpr int machine_limit = 4;   // the step limit ended a run that did not halt
inline constexpr int machine_memory = 6;  // memory ran out

struct MachineRequest {
    // The program: an image (.BIN), loaded at address 0 and run from address start; or,
    // with object, an object file kelm wrote, its code loaded at 0 and run from its start
    // address (start unused)
    std::string image;
    bool object = false;
    uint16_t start = 0;
    std::string name = "image";  // what the messages call the program
    std::string input;           // what IN 1 reads; 0FFFFH once it is over
    uint64_t limit = 10000000;   // the most steps the run may take; 0 for no limit
    bool trace = false;          // trace each step as kelmvm -t does
};

struct MachineResult {
    int status = 0;       // as kelmvm would end
    std::string output;   // every byte OUT 1 wrote
    std::string trace;    // with trace: one line a step, as kelmvm -t writes them
    std::string message;  // why the run ended other than by HALT or SYS 0, as kelmvm writes it
                          // after "kelmvm: "; empty otherwise
    uint64_t steps = 0;   // the instructions executed
};

// Runs the program to its end, its fault or the step limit.
MachineResult runmachine(const MachineRequest &request);

}  // namespace kelm
