#include "state/state.h"

#include <cstdlib>
#include <cstring>

State as;

void resetstate() {
    // the one block the state owns by itself; the others go in the run's windup
    std::free(as.endloc);
    std::memset(&as, 0, sizeof as);
    as.pass = 1;
    as.counter = 1;
    as.rel_handle = -1;
    as.nb_mnemo = -1;
}
