// END: the end of a file, and the program's start address.
#include "base/fatal.h"
#include "listing/listing.h"
#include "state/state.h"
#include "statements/statements.h"

#include <cstdlib>

// Pass 1 notes where it met each END; pass 2 must meet the same END at the same place, or a
// statement was sized apart between the passes. An END checks what the labels cannot: a
// mis-sized statement after the last label of a file.
static void endphase() {
    if (as.pass == 1) {
        if (as.nendloc == as.endcap) {
            int32_t cap = as.endcap ? as.endcap * 2 : 16;
            void *p = std::realloc(as.endloc, size_t(cap) * sizeof *as.endloc);
            if (!p) quit(6);
            as.endloc = static_cast<int32_t *>(p);
            as.endcap = cap;
        }
        as.endloc[as.nendloc++] = as.loc;
        return;
    }
    if (as.endmet >= as.nendloc || as.endloc[as.endmet] != as.loc) pherr();
    as.endmet++;
}

void doend() {
    as.eom = 1;
    endphase();
    onexpr();
    if ((as.type & SymRelocMask) == SymReloc) {
        as.endv = int16_t(uint16_t(uint32_t(as.field)));
    } else if (as.field != 0) {
        // only an address can start the program; a plain number names nothing to start at
        relerr();
    }
}
