// Byte emission: every byte of the program is listed, counted and written here.
#include "base/text.h"
#include "listing/listing.h"
#include "output/output.h"
#include "state/state.h"
#include "statements/statements.h"

// The high 16 bits of v, sign-extended.
static int32_t high(int32_t v) {
    int32_t h = int32_t(uint32_t(v) >> 16);
    return h & 0x8000 ? h - 0x10000 : h;
}

void genabs(int sz) {
    listcode(sz, " ");
    as.loc = int32_t(uint32_t(as.loc) + uint32_t(sz));
    as.item = ObjItem::Abs;
    for (int i = 0; i < sz; i++) {
        putrel();
        as.field = sar(as.field, 8);
    }
}

void genrel(int sz) {
    listcode(sz, "' ");
    as.loc = int32_t(uint32_t(as.loc) + uint32_t(sz));
    as.iloc = as.loc;
    as.item = ObjItem::Rel;
    // a count that is not even stops here too instead of running below zero
    while (sz > 0) {
        putrel();
        sz -= 2;
        if (sz > 0) as.field = high(as.field);
    }
}
