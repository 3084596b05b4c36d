// The symbol table step after pass 2: the listing's table of symbols, two to a line, and
// the external and entry records of the object file, both in symbol-file order.
#include "base/formats.h"
#include "base/hooks.h"
#include "base/text.h"
#include "listing/listing.h"
#include "output/output.h"
#include "state/state.h"
#include "symbols/symbols.h"

#include <cstdio>
#include <cstring>

namespace kelm {

enum { halfline = 40 };

// The flags of the record cp, low byte first.
static unsigned recflags(const char *cp) {
    return unsigned((unsigned char)cp[SymFlagsAt]) | unsigned((unsigned char)cp[SymFlagsAt + 1])
                                                         << 8;
}

// n spaces to the listing.
static void spaces(int n) {
    static const char blank[halfline + 1] = "                                        ";
    for (; n > 0; n -= halfline)
        lstwrite(blank, size_t(n < halfline ? n : halfline));
}

// Adds n columns to ccnt, wrapping as the 16-bit counter does.
static void addcols(size_t n) { as.ccnt = int16_t(uint16_t(uint16_t(as.ccnt) + n)); }

void show(const char *cp) {
    begpage();
    unsigned flags = recflags(cp);
    char buf[6 + SymNameLen + 4];
    itox(getint(cp + SymValueAt), buf, 5);
    buf[4] = (flags & SymRelocMask) == SymReloc ? '\'' : ' ';
    buf[5] = ' ';
    size_t len = strnlen(cp, SymNameLen);
    std::memcpy(buf + 6, cp, len);
    addcols(len + 6);
    size_t n = 6 + len;
    if (flags & SymLabel) buf[n++] = ':';
    if (flags & SymEntry) buf[n++] = ':';
    if (flags & SymExt) {
        buf[n++] = '#';
        buf[n++] = '#';
    }
    addcols(n - 6 - len);
    lstwrite(buf, n);
    // the first entry of a line is padded to the middle, the second one ends the line
    if (as.ccnt >= halfline) {
        lstwrite("\n", 1);
        as.lline = int16_t(uint16_t(as.lline) + 1u);
        as.ccnt = 0;
        return;
    }
    spaces(halfline - as.ccnt);
    as.ccnt = halfline;
}

void putex(const char *cp, ObjItem i) {
    // the writer takes at most ObjNameMax characters of the record's name
    putrel(i, getint(cp + SymValueAt), cp);
}

// Lists and exports each of the first stn records, in file order.
static void putrecs() {
    for (int32_t k = 0; k < as.stn; k++) {
        poll(1);
        const char *rec = strec(k);
        if (!rec) return;
        if (as.list) show(rec);
        unsigned flags = recflags(rec);
        if (flags & SymExt) putex(rec, ObjItem::Ext);
        if (flags & SymEntry) putex(rec, ObjItem::Entry);
    }
}

void putexs() {
    stsync();
    as.ccnt = 0;
    if (as.list && !begpage()) {
        as.lline = int16_t(uint16_t(as.lline) + 1u);
        lstwrite("\n", 1);
    }
    putrecs();
    // it ends the progress lines on the console too, which a quiet run has none of
    if (as.list || !as.opt.quiet) lstwrite("\n", 1);
    // the console gets its line end now, as its other text, before the verdict
    lstflush();
}

}  // namespace kelm
