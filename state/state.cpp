#include "state/state.h"

#include <cstring>

State as;

void resetstate() {
    std::memset(&as, 0, sizeof as);
    as.pass = 1;
    as.counter = 1;
    as.rel_handle = -1;
    as.nb_mnemo = -1;
}
