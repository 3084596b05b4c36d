// What the warnings need of the symbols: where pass 2 defined each name and whether
// anything used it, so that the end of pass 2 can name those that nothing uses.
#include "base/formats.h"
#include "base/hints.h"
#include "diag/diag.h"
#include "listing/listing.h"
#include "state/state.h"
#include "symbols/symbols.h"

#include <cstring>
#include <string>

namespace kelm {

// The note of the record at offset.
static SymNote &noteof(uint32_t offset) {
    const size_t k = offset / SymRecLen;
    if (as.warn.syms.size() <= k) as.warn.syms.resize(k + 1);
    return as.warn.syms[k];
}

KELM_COLD void stuse(uint32_t offset) { noteof(offset).used = 1; }

KELM_COLD void stdefat() {
    SymNote &n = noteof(as.lbl_offset);
    if (n.defined) return;
    const std::string *path;
    int32_t line, col;
    if (!edplace(&path, &line, &col)) return;
    n.defined = 1;
    n.path = *path;
    n.line = line;
    n.col = col;
    n.quiet = (warnquiet() & WarnUnused) != 0;
}

KELM_COLD void stunused() {
    for (size_t k = 0; k < as.warn.syms.size(); k++) {
        const SymNote &n = as.warn.syms[k];
        const char *cp = strec(int32_t(k));
        if (!n.defined || n.used || n.quiet || !cp) continue;
        const unsigned flags = unsigned((unsigned char)cp[SymFlagsAt]);
        // an entry point is used by whoever links the module
        if (flags & (SymEntry | SymExt)) continue;
        const char *kind = flags & SymSet   ? "the SET symbol "
                           : flags & SymEqu ? "the EQU symbol "
                                            : "the label ";
        warnat(WarnUnused, n.path, n.line, n.col,
               kind + std::string(cp, strnlen(cp, SymNameLen)) + " is never used");
    }
}

}  // namespace kelm
