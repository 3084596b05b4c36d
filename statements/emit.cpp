// Byte emission: every byte of the program leaves the statements here, is counted, and goes
// to each receiver of bytes in turn. A new output of the program's bytes is a receiver more
// in emit, not an edit of every statement that emits.
#include "listing/listing.h"
#include "output/output.h"
#include "state/state.h"
#include "statements/statements.h"

// The receivers of an item, the value in field: the listing before the object file, so that
// a write error of the object file is reported behind the listed item.
static void emit(Emit kind, int32_t n) {
    lstemit(kind, n);
    objemit(kind, n);
}

void genabs(int sz) {
    emit(Emit::Abs, sz);
    as.loc = int32_t(uint32_t(as.loc) + uint32_t(sz));
}

void genrel(int sz) {
    emit(Emit::Rel, sz);
    as.loc = int32_t(uint32_t(as.loc) + uint32_t(sz));
    as.iloc = as.loc;
}

void genzeros(int32_t count) {
    as.field = 0;
    // a listing shows each zero as an item of its own, and each is written behind it
    if (as.list) {
        for (int32_t i = 0; i < count; i++)
            genabs(1);
        return;
    }
    emit(Emit::Zeros, count);
    as.loc = int32_t(uint32_t(as.loc) + uint32_t(count));
}
