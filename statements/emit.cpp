// Byte emission: every byte of the program leaves the statements here, is counted, and goes
// to each receiver of bytes in turn. A new output of the program's bytes is a receiver more
// in emit, not an edit of every statement that emits.
#include "base/hints.h"
#include "listing/listing.h"
#include "output/output.h"
#include "state/state.h"
#include "statements/statements.h"

namespace kelm {

// The receivers of an item, each given the value and changing nothing the others read: the
// listing before the object file, so that a write error of the object file is reported
// behind the listed item.
static void emit(Emit kind, int32_t value, int32_t n) {
    if (as.opt.detail) detailemit(kind, value, n);
    lstemit(kind, value, n);
    objemit(kind, value, n);
}

void genabs(int32_t value, int sz) {
    emit(Emit::Abs, value, sz);
    as.loc = int32_t(uint32_t(as.loc) + uint32_t(sz));
}

// genbytes byte by byte, each byte an item of every receiver.
KELM_NOINLINE static void bytewise(int32_t value, int n) {
    for (int k = 0; k < n; k++)
        genabs(int32_t((uint32_t(value) >> (8 * k)) & 0xFFu), 1);
}

void genbytes(int32_t value, int n) {
    // the listing shows each byte as an item of its own, and the source map notes each;
    // without them the object file alone takes the bytes, in one step while its block has room
    if (!as.list && !as.opt.detail && putcode(value, n)) {
        as.loc = int32_t(uint32_t(as.loc) + uint32_t(n));
        return;
    }
    bytewise(value, n);
}

void genrel(int32_t value, int sz) {
    emit(Emit::Rel, value, sz);
    as.loc = int32_t(uint32_t(as.loc) + uint32_t(sz));
    as.iloc = as.loc;
}

void genzeros(int32_t count) {
    // a listing shows each zero as an item of its own, and each is written behind it
    if (as.list) {
        for (int32_t i = 0; i < count; i++)
            genabs(0, 1);
        return;
    }
    emit(Emit::Zeros, 0, count);
    as.loc = int32_t(uint32_t(as.loc) + uint32_t(count));
}

}  // namespace kelm
