// The terminal debugger of kelmvm -g: it reads commands from a file and runs the machine by
// them, stopping at breakpoints and watchpoints, stepping either way through the record.
#pragma once

#include "kelmvm/machine.h"
#include "kelmvm/srcmap.h"

#include <cstdint>
#include <cstdio>

namespace kelm {

// A debugging session's settings.
struct Dbgopts {
    uint64_t limit = DefaultLimit;  // steps one command may run; 0 for no limit
    std::FILE *cmds = stdin;        // where the commands come from
    int prompt = 0;                 // write a prompt and repeat an empty line's command
    std::FILE *out = stdout;        // where the debugger writes, with the program's console
    const Srcmap *src = nullptr;    // the source map; null: everything by address
};

// A session on the image (at most MemSize bytes) from start, with the program's console on
// io; rewind, when set, starts the console's input over for a restart. The exit status.
int vmdebug(const uint8_t *image, size_t n, uint16_t start, const Dbgopts &o, Vmio *io,
            void (*rewind)(Vmio *));

}  // namespace kelm
