// The console as a person at a terminal watches it: the progress line.
//
// Two progress lines a source line (one per pass) are more than a terminal can draw: written
// to one, the run is held up by the terminal, not by the assembly. On a terminal a progress
// line is shown only when the last was shown some time ago, and the one waiting is shown
// before anything else reaches the console and at the end of each pass, so that what a
// person sees is what every line written would have shown. Output that is not a terminal
// gets every progress line, byte for byte.
#include "listing/listing.h"
#include "platform/platform.h"
#include "state/state.h"

#include <cstring>

namespace kelm {

enum { spacingms = 50 };  // the least time between two progress lines shown

void conopen() {
    as.con.term = int16_t(as.counter && isterminal(as.con.out));
    as.con.npending = 0;
    as.con.lastms = 0;
}

// Shows the n bytes at s at once.
static void show(const char *s, size_t n, int64_t now) {
    putbytes(as.con.out, s, n);
    std::fflush(as.con.out);
    as.con.lastms = now;
}

void conprogress(const char *s, size_t n, int64_t now) {
    if (now - as.con.lastms >= spacingms || n > sizeof as.con.pending) {
        as.con.npending = 0;
        show(s, n, now);
        return;
    }
    std::memcpy(as.con.pending, s, n);
    as.con.npending = n;
}

void conflush() {
    if (as.con.npending == 0) return;
    size_t n = as.con.npending;
    as.con.npending = 0;
    show(as.con.pending, n, monotonicms());
}

}  // namespace kelm
