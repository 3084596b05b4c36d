#include "state/state.h"

#include <cstdlib>
#include <new>

State as;
Profile aspro;

void resetstate() {
    if (as.sym.fd) std::fclose(as.sym.fd);
    std::free(as.mtbuf);
    // value-initialised: every field without an initialiser of its own is zero
    as.~State();
    new (&as) State();
    aspro = Profile();
}
