// END: the end of a file, and the program's start address.
#include "diag/diag.h"
#include "state/state.h"
#include "statements/statements.h"

#include <vector>

namespace kelm {

// Pass 1 notes where it met each END; pass 2 must meet the same END at the same place, or a
// statement was sized apart between the passes. An END checks what the labels cannot: a
// mis-sized statement after the last label of a file.
static void endphase() {
    std::vector<int32_t> &at = as.loop.endloc;
    if (as.pass == 1) {
        at.push_back(as.loc);
        return;
    }
    if (as.loop.endmet >= at.size() || at[as.loop.endmet] != as.loc) pherr();
    as.loop.endmet++;
}

void doend() {
    as.eom = 1;
    endphase();
    condend();
    onexpr();
    if ((as.type & SymRelocMask) == SymReloc) {
        as.endv = int16_t(uint16_t(uint32_t(as.field)));
    } else if (as.field != 0) {
        // only an address can start the program; a plain number names nothing to start at
        relerr();
    }
}

}  // namespace kelm
