#include "state/state.h"

#include <new>

namespace kelm {

State as;
Profile aspro;

void resetstate() {
    // the record's handles and buffers release themselves as it goes; the new one is
    // value-initialised: every field without an initialiser of its own is zero
    as.~State();
    new (&as) State();
    aspro = Profile();
}

}  // namespace kelm
