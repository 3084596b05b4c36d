// What pass 2 gathers for the source map and the library: the ranges of bytes each statement
// emitted, at its place as -E reports it, and the symbols at the end. Nothing here runs
// unless asked for, so a plain run pays one test of a flag per item.
#include "base/formats.h"
#include "base/hints.h"
#include "listing/listing.h"
#include "state/state.h"
#include "statements/statements.h"
#include "symbols/symbols.h"

#include <cstring>
#include <string>

namespace kelm {

// The low 16 bits of v, low byte first, as the object writer writes a relocatable word.
static void putword(std::string *to, int32_t v) {
    *to += char(uint32_t(v) & 0xFFu);
    *to += char((uint32_t(v) >> 8) & 0xFFu);
}

// The place the line under way reports at; an expansion's line also names its call.
static void place(RangeNote *r) {
    const std::string *path;
    int32_t line, col;
    if (!edplace(&path, &line, &col)) return;
    r->file = *path;
    r->line = line;
    r->column = col;
    const SourceState &s = as.src;
    if (!s.inbody || !s.callpath) return;
    r->callfile = *s.callpath;
    r->callline = s.callphys;
    r->macro = s.callname;
    r->bodyline = s.bodyline;
}

KELM_COLD void detailemit(Emit kind, int32_t value, int32_t n) {
    if (as.pass != 2 || n <= 0) return;
    DetailState &d = as.dtl;
    const uint32_t at = uint32_t(as.loc);
    RangeNote *r = d.ranges.empty() ? nullptr : &d.ranges.back();
    // a line's items follow on one another; a line whose bytes jump (a DS of a negative
    // count kept its location) starts a range of its own
    if (!r || r->serial != d.serial || r->address + r->length != at) {
        d.ranges.emplace_back();
        r = &d.ranges.back();
        r->address = at;
        r->serial = d.serial;
        r->kind = d.kind;
        d.kind = Rangekind::Data;
    }
    // the column is the operand field's, which the statement may find after its first item
    place(r);
    r->length += uint32_t(n);
    if (r->kind == Rangekind::Space) return;
    switch (kind) {
    case Emit::Abs:
        for (int32_t k = 0; k < n; k++, value = sar(value, 8))
            r->bytes += char(uint32_t(value) & 0xFFu);
        break;
    case Emit::Rel: {
        // as the object writer words them, the item's n bytes kept
        const size_t end = r->bytes.size() + size_t(n);
        for (int32_t k = 0; k < n; k += 2, value = sar(value, 16))
            putword(&r->bytes, value);
        r->bytes.resize(end);
        break;
    }
    case Emit::Zeros: r->bytes.append(size_t(n), '\0'); break;
    }
}

KELM_COLD void detailsyms() {
    for (int32_t k = 0; k < as.stn; k++) {
        const char *rec = strec(k);
        if (!rec) break;
        SymbolNote s{};
        s.name.assign(rec, strnlen(rec, SymNameLen));
        s.value = getint(rec + SymValueAt);
        s.flag = uint16_t((unsigned char)rec[SymFlagsAt] |
                          unsigned((unsigned char)rec[SymFlagsAt + 1]) << 8);
        if (size_t(k) < as.warn.syms.size() && as.warn.syms[size_t(k)].defined) {
            s.file = as.warn.syms[size_t(k)].path;
            s.line = as.warn.syms[size_t(k)].line;
        }
        as.dtl.symbols.push_back(std::move(s));
    }
}

}  // namespace kelm
