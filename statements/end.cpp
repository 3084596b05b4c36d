// END: the end of a file, and the program's start address.
#include "listing/listing.h"
#include "state/state.h"
#include "statements/statements.h"

void doend() {
    as.eom = 1;
    onexpr();
    if ((as.type & 3) == 1) {
        as.endv = int16_t(uint16_t(uint32_t(as.field)));
    } else if (as.field != 0) {
        // only an address can start the program; a plain number names nothing to start at
        relerr();
    }
}
