// The library's entry: the driver's run on the streams the caller gives.
#include "kelm/kelm.h"

#include "driver/driver.h"

static_assert(kelm::busy == RunBusy, "the library's busy status is the driver's");

int kelm::assemble(int argc, char **argv, std::FILE *out, std::FILE *err) {
    return runwith(argc, argv, out, err);
}
