// The macro table: definitions stored in the macro buffer, and the lookup of a called name.
#include "base/fatal.h"
#include "base/formats.h"
#include "base/hints.h"
#include "base/text.h"
#include "diag/diag.h"
#include "macros/macros.h"
#include "state/state.h"

#include <cstring>
#include <string>
#include <string_view>
#include <unordered_map>

namespace kelm {

// Every line asks whether its first field names a macro, and most fields are answered by
// their length and first character alone (as.mac.lens, as.mac.first), without hashing them.

MacOp macop() {
    // a field equals ENDM or MACRO only when its first two letters do: most lines stop
    // there, EQU and the mnemonics that start with M at the second (a letter behind the
    // first is no NUL, so the second is always there to read)
    const int first = upper((unsigned char)*as.lp);
    const int second = first == 'E' || first == 'M' ? upper((unsigned char)as.lp[1]) : 0;
    if (first == 'E' && second == 'N' && fldcmp(as.lp, EndmWord) == 0) return MacOp::Endm;
    // a MACRO read back from a body would open a definition that the body's own ENDM
    // then closes, and the expansion would run on past its entry
    if (first == 'M' && second == 'A' && fldcmp(as.lp, MacroWord) == 0)
        return as.expmode ? MacOp::None : MacOp::Macro;
    if (!as.defmode && !as.expmode && mtfind()) return MacOp::Call;
    return MacOp::None;
}

// The field at lp ends at its first blank or end of statement, as fldcmp sees it.
static std::string_view fieldat(const char *p) {
    size_t n = 0;
    while (!isblank_((unsigned char)p[n]) && !atend((unsigned char)p[n]))
        n++;
    return std::string_view(p, n);
}

int mtfind() {
    // the first character is tested before the field is measured: no stored name starts
    // with a blank or an end of statement, and most fields start no stored name at all
    const unsigned c = unsigned(upper((unsigned char)*as.lp));
    if (!(as.mac.first[c >> 6] >> (c & 63) & 1)) return 0;
    std::string_view key = fieldat(as.lp);
    // stored names hold 1 to 32 characters: an empty or longer field names none of them
    if (key.empty() || key.size() > 32 || !(as.mac.lens >> key.size() & 1)) return 0;
    auto it = as.mac.index.find(key);
    if (it == as.mac.index.end()) return 0;
    as.mtptr = it->second;
    as.mac.called = it->first;
    return 1;
}

void macover(const char *ptr) {
    if (ptr > as.mtend) error("! Macro Buffer Full");
}

// Appends the entry's name from stsym and indexes it unless an earlier entry has it.
static void mtname(char *entry) {
    char *name = entry + 4;
    size_t n = 0;
    while (n < 32 && as.stsym[n]) {
        name[n] = char(as.stsym[n] & 0xFF);
        n++;
    }
    name[n] = 0;
    as.mtnext = name + n + 1;
    as.mac.index.emplace(std::string_view(name, n), as.mtnext);
    as.mac.lens |= uint64_t(1) << n;
    const unsigned c = unsigned(upper((unsigned char)name[0]));
    as.mac.first[c >> 6] |= uint64_t(1) << (c & 63);
}

// A name longer than a stored name keeps its first 32 characters: a call that spells it
// out in full never finds it.
KELM_COLD static void longname() {
    const char *p = as.line, *e;
    while (isblank_((unsigned char)*p))
        p++;
    e = p;
    while (isnamech((unsigned char)*e))
        e++;
    if (e - p <= 32) return;
    warn(WarnMacro, "the macro name " + std::string(p, e) + " has " + std::to_string(e - p) +
                        " characters: only its first 32 are kept, and a call by the whole name "
                        "never finds it");
}

void newmac() {
    as.mac.reject = !as.gotnam || as.badsym;
    if (as.mac.reject) {
        symerr();
        return;
    }
    if (as.pass != 1) {
        if (as.opt.warn & WarnMacro) longname();
        return;
    }
    macover(as.mtnext);
    // links are offsets from mt: a 4-byte field cannot hold a pointer, and no link
    // ever leads back to the first entry, so 0 still ends the chain
    if (as.mtprev) putint(as.mtprev, int32_t(as.mtnext - as.mt));
    as.mtprev = as.mtnext;
    putint(as.mtnext, 0);
    mtname(as.mtnext);
}

void putmac() {
    if (as.mac.reject) return;
    macover(as.mtnext);
    size_t n = strnlen(as.line, sizeof as.line - 1);
    std::memcpy(as.mtnext, as.line, n);
    as.mtnext[n] = 0;
    as.mtnext += n + 1;
}

void getmac() {
    size_t n = strnlen(as.mtptr, sizeof as.line - 1);
    std::memcpy(as.line, as.mtptr, n);
    as.line[n] = 0;
    as.mtptr += n + 1;
}

}  // namespace kelm
