// The warnings about names: a definition spelled like a word of the language, a first
// field that is taken for no label, and IFDEF of a name that is defined further on.
#include "base/formats.h"
#include "base/hints.h"
#include "base/text.h"
#include "diag/diag.h"
#include "listing/listing.h"
#include "macros/macros.h"
#include "state/state.h"
#include "statements/statements.h"
#include "symbols/symbols.h"

#include <string>

namespace kelm {

// The name in stsym as text.
static std::string symtext() {
    std::string s;
    for (int k = 0; k < 32 && as.stsym[k]; k++)
        s += char(as.stsym[k] & 0xFF);
    return s;
}

static std::string upcase(std::string s) {
    for (char &c : s)
        c = char(upper((unsigned char)c));
    return s;
}

// What the name is besides a symbol: an instruction, a directive, a word of the macro or
// the conditional processor, or a macro; empty when nothing.
static std::string wordlike(const std::string &name) {
    const std::string up = upcase(name);
    for (int i = 0; i <= aspro.nb_mnemo; i++)
        if (up == aspro.mnemo[i]) return "the instruction " + up;
    for (const Keyword &k : keywords)
        if (up == k.word) return "the directive " + up;
    for (const CondWord &c : condwords)
        if (up == c.word) return "the conditional word " + up;
    if (up == MacroWord || up == EndmWord) return "the directive " + up;
    // the lookup moves the expansion's own pointers
    char *lp = as.lp, *mtptr = as.mtptr;
    const std::string_view called = as.mac.called;
    std::string field = name + "\n";
    as.lp = &field[0];
    const int mac = mtfind();
    as.lp = lp;
    as.mtptr = mtptr;
    as.mac.called = called;
    return mac ? "the macro " + up : std::string();
}

// The name in the first field of the line as written, when it is longer than a name can be:
// the characters after the 32nd count for nothing, so it is the same name as any other that
// starts with the same 32.
static void longname(const char *kind) {
    const char *p = as.line, *e;
    while (isblank_((unsigned char)*p))
        p++;
    e = p;
    while (isnamech((unsigned char)*e))
        e++;
    if (e - p <= 32) return;
    warn(WarnName, std::string("the ") + kind + " " + std::string(p, e) + " has " +
                       std::to_string(e - p) + " characters: only the first 32 count, so it is " +
                       symtext());
}

KELM_COLD void defnote(const char *kind) {
    // the source map names where each symbol is defined too
    if ((as.opt.warn & WarnUnused) || as.opt.detail) stdefat();
    if (as.opt.warn & WarnName) longname(kind);
    if (!(as.opt.warn & WarnShadow)) return;
    const std::string name = symtext(), like = wordlike(name);
    if (!like.empty())
        warn(WarnShadow, std::string("the ") + kind + " " + name + " is named like " + like);
}

// The name in stsym stood in the first field without a colon before the statement what.
KELM_COLD static void labelnote(const std::string &what) {
    if (as.stsym[0] == 0 || as.badsym || as.gotlabel) return;
    const std::string name = symtext();
    warn(WarnLabel, name + " without a colon is no label: the statement is " + what + " and " +
                        name + " stays undefined");
}

KELM_COLD void callnote() {
    // the call stood behind a first field, which is then no label
    if (as.line[0] == 0 || isblank_((unsigned char)as.line[0])) return;
    if (upcase(symtext()) == upcase(std::string(as.mac.called))) return;
    labelnote("a call of the macro " + std::string(as.mac.called));
}

KELM_COLD void keynote(Dir code) {
    if (as.stsym[0] == 0 || as.badsym || as.gotlabel) return;
    const std::string first = upcase(symtext());
    const char *taken = "";
    int firstkey = 0;
    for (const Keyword &k : keywords) {
        if (k.code == code && !*taken) taken = k.word;
        if (first == k.word) firstkey = 1;
    }
    if (firstkey)
        warn(WarnLabel, "the first field " + first +
                            " is a directive, yet the statement is the second field's " + taken);
    else if (code != Dir::Set && code != Dir::Equ)
        labelnote(std::string("the directive ") + taken);
}

KELM_COLD void ifdefseen(int ifndef) {
    as.warn.ifdefs.push_back(
        {symtext(), as.cond.decided.size(), as.cond.frames.size() + 1, uint8_t(ifndef), 0});
}

KELM_COLD void ifdefined() {
    std::vector<IfdefNote> &ns = as.warn.ifdefs;
    const std::string name = symtext();
    for (size_t k = 0; k < ns.size();) {
        if (ns[k].name != name) {
            k++;
            continue;
        }
        // the include guard: the block that IFNDEF opens defines the name it tests
        if (!(ns[k].guard && !ns[k].closed)) {
            if (as.warn.later.size() <= ns[k].decision) as.warn.later.resize(ns[k].decision + 1);
            as.warn.later[ns[k].decision] = 1;
        }
        ns.erase(ns.begin() + long(k));
    }
}

KELM_COLD void ifdefclosed() {
    for (IfdefNote &n : as.warn.ifdefs)
        if (as.cond.frames.size() < n.depth) n.closed = 1;
}

KELM_COLD void ifdeflater(int ifndef) {
    const size_t k = as.cond.next;
    if (k < as.warn.later.size() && as.warn.later[k])
        warn(WarnIfdef, symtext() + " is defined further on: " + (ifndef ? "IFNDEF " : "IFDEF ") +
                            symtext() + " is " + (ifndef ? "true" : "false") +
                            " here in both passes");
}

}  // namespace kelm
