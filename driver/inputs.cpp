// Opening the files a pass reads: sources, INCLUDE and BINCLUDE files.
#include "driver/driver.h"
#include "listing/listing.h"
#include "output/output.h"
#include "platform/platform.h"
#include "state/state.h"
#include "symbols/symbols.h"

#include <cstdio>

// The bytes f holds now, in a scratch stream of their own; f is closed. Null when no scratch
// stream can be had.
static FILE *snapshot(FILE *f) {
    FILE *copy = std::tmpfile();
    char buf[8192];
    size_t n;
    while (copy && (n = std::fread(buf, 1, sizeof buf, f)) > 0) {
        if (std::fwrite(buf, 1, n, copy) != n) {
            std::fclose(copy);
            copy = nullptr;
        }
    }
    std::fclose(f);
    if (copy) std::rewind(copy);
    return copy;
}

// A file this run is writing (the object file, the listing, a redirected console) grows as
// it is read: each byte taken from the object file is written to it again, each listed line
// lengthens the listing, so reading to its end would never end. Such a file is read as it
// stands when it is opened, with everything written before on disk.
static FILE *settle(FILE *f) {
    if (!regularstream(f)) return f;
    bool obj = samefile(f, as.rel_handle);
    bool lst = as.stdlst && as.stdlst != stdout && samestream(f, as.stdlst);
    bool con = samestream(f, stdout) || samestream(f, stderr);
    if (!obj && !lst && !con) return f;
    if (obj) relsync();
    if (lst) {
        lstflush();
        cutout(as.stdlst);
    }
    std::fflush(stdout);
    return snapshot(f);
}

FILE *openin(const char *name, const char *mode) {
    // what this run wrote to the symbol file must be there for a reader of it
    stsync();
    FILE *f = dosopen(name, mode);
    return f ? settle(f) : nullptr;
}
