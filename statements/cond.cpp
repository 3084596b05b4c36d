// Conditional assembly: IF, ELSEIF, ELSE, ENDIF, IFDEF, IFNDEF, IFB, IFNB.
//
// The words are directives only where no other reading of a line applies: a line whose first
// field is such a word and that today's dispatch would report as a Bad Operation. Both passes
// must take the same branches, or the macro table, the labels and the sizes that pass 1 built
// are not the ones pass 2 meets: pass 1 decides every condition and notes the decision, and
// pass 2 follows the notes in order, reporting a phase error where its own value of the
// condition would decide otherwise.
#include "base/formats.h"
#include "base/hints.h"
#include "base/text.h"
#include "diag/diag.h"
#include "expr/expr.h"
#include "listing/listing.h"
#include "macros/macros.h"
#include "profile/profile.h"
#include "state/state.h"
#include "statements/statements.h"
#include "symbols/symbols.h"

#include <cstring>

namespace kelm {

// The conditional word of the field at p, or Cond::None.
static Cond wordat(const char *p) {
    const int first = upper((unsigned char)*p);
    if (first != 'I' && first != 'E') return Cond::None;
    for (const CondWord &w : condwords)
        if (fldcmp(p, w.word) == 0) return w.code;
    return Cond::None;
}

// The decision the passes take: pass 1's own, noted; in pass 2 the one pass 1 noted.
static bool decide(bool mine) {
    CondState &c = as.cond;
    if (as.pass == 1) {
        c.decided.push_back(mine ? 1 : 0);
        return mine;
    }
    if (c.next >= c.decided.size()) {
        // pass 1 never met this condition, as in a macro called before its definition
        pherr();
        c.next++;
        return mine;
    }
    const bool noted = c.decided[c.next++] != 0;
    if (noted != mine) pherr();
    return noted;
}

// What the warnings note of IFDEF or IFNDEF of the name in stsym: a use of it, and in
// pass 1 a name not defined yet.
KELM_COLD static void ifdefnote(int ifndef, int defined) {
    if (as.pass == 1) {
        if (!defined && (as.opt.warn & WarnIfdef)) ifdefseen(ifndef);
        return;
    }
    if ((as.opt.warn & WarnUnused) && stfind()) stuse(as.lbl_offset);
    if (!defined && (as.opt.warn & WarnIfdef)) ifdeflater(ifndef);
}

// The value of the condition of word at lp: its operand as this pass reads it.
static bool holds(Cond word) {
    switch (word) {
    case Cond::If:
    case Cond::Elseif: onexpr(); return as.field != 0;
    case Cond::Ifdef:
    case Cond::Ifndef: {
        getsym(as.lp, 1);
        if (as.stsym[0] == 0) {
            symerr();
            return word == Cond::Ifndef;
        }
        // the name is sought, not used: an external counts as defined like any record
        const int defined = stdefined();
        if (as.opt.warn & (WarnIfdef | WarnUnused)) ifdefnote(word == Cond::Ifndef, defined);
        return (defined != 0) == (word == Cond::Ifdef);
    }
    case Cond::Ifb: return atend((unsigned char)*as.lp) != 0;
    case Cond::Ifnb: return atend((unsigned char)*as.lp) == 0;
    default: return false;
    }
}

// The frame a line opens: in the file it was read from, or in the expansion it came from.
static CondFrame frame(bool active, bool outer) {
    CondFrame f{};
    f.active = active;
    f.taken = active;
    f.outer = outer;
    f.include = as.include;
    f.exp = as.cond.exp;
    return f;
}

// An IF of any kind, at lp its operand.
static void opening(Cond word) {
    std::vector<CondFrame> &fs = as.cond.frames;
    if (!fs.empty() && !fs.back().active) {
        // inside a branch not taken only the nesting counts
        fs.push_back(frame(false, true));
        return;
    }
    if (fs.size() >= size_t(CondMaxDepth)) cdeeperr();
    fs.push_back(frame(decide(holds(word)), false));
}

// 1 when block f was opened where this line is read: the expansion under way, or, outside
// one, the file at this include depth.
static bool ours(const CondFrame &f) {
    return f.exp == as.cond.exp && (f.exp != 0 || f.include == as.include);
}

// ELSEIF, ELSE or ENDIF of the innermost block.
static void continuing(Cond word) {
    std::vector<CondFrame> &fs = as.cond.frames;
    // a block opened in another file or expansion is none of this line's
    if (fs.empty() || !ours(fs.back())) {
        caloneerr();
        return;
    }
    CondFrame &f = fs.back();
    if (word == Cond::Endif) {
        fs.pop_back();
        if (!as.warn.ifdefs.empty()) ifdefclosed();
        return;
    }
    if (f.outer) return;
    if (f.haselse) {
        corderr();
        return;
    }
    if (word == Cond::Else) {
        f.haselse = 1;
        f.active = !f.taken;
        f.taken = 1;
        return;
    }
    if (f.taken) {
        f.active = 0;
        return;
    }
    f.active = decide(holds(word));
    f.taken = f.active;
}

// Carries out the conditional word at lp; the operand follows it.
static void docond(Cond word) {
    if (word == Cond::If || word == Cond::Ifdef || word == Cond::Ifndef || word == Cond::Ifb ||
        word == Cond::Ifnb)
        opening(word);
    else
        continuing(word);
}

int condline() {
    char *first = skip(1, as.line);
    const Cond word = wordat(first);
    if (word == Cond::None) return 0;
    as.lp = first;
    aifind();
    as.src.opcol = int32_t(as.lp - as.line);
    docond(word);
    return 1;
}

int condskipping() {
    const std::vector<CondFrame> &fs = as.cond.frames;
    return !fs.empty() && !fs.back().active;
}

// The conditional word a line of a branch not taken holds, by the rules that would make it
// one were the line assembled: the first field, which no label, mnemonic or macro takes,
// and no directive or macro keyword behind it.
static Cond skippedword() {
    char *first = skip(1, as.line);
    const Cond word = wordat(first);
    if (word == Cond::None || get_mnemo(aspro, first) >= 0) return Cond::None;
    as.lp = first;
    if (!as.expmode && mtfind()) return Cond::None;
    aifind();
    char *second = as.lp;
    if (!atend((unsigned char)*second)) {
        if (aifind() != Dir::Bad) return Cond::None;
        as.lp = second;
        if (fldcmp(second, MacroWord) == 0 || fldcmp(second, EndmWord) == 0) return Cond::None;
        // a name in the first column calls the macro named behind it
        if (first == as.line && !as.expmode && mtfind()) return Cond::None;
    }
    as.lp = second;
    return word;
}

// The conditional word of a skipped line of an expansion, read after the arguments are
// substituted, as an assembled line is. Any other line stays as the body stores it, and hands
// out no local-label number, since it is not assembled.
static Cond skippedbody() {
    char stored[sizeof as.line];
    int32_t nbr[sizeof as.mlnbr / sizeof as.mlnbr[0]];
    std::memcpy(stored, as.line, sizeof stored);
    std::memcpy(nbr, as.mlnbr, sizeof nbr);
    const int32_t next = as.mlnext;
    replace();
    const Cond word = skippedword();
    if (word != Cond::None) return word;
    std::memcpy(as.line, stored, sizeof stored);
    std::memcpy(as.mlnbr, nbr, sizeof nbr);
    as.mlnext = next;
    return word;
}

void skipline() {
    const Cond word = as.expmode ? skippedbody() : skippedword();
    // the block's own ELSE, ELSEIF and ENDIF are no lines of the branch not taken
    const bool own = (word == Cond::Else || word == Cond::Elseif || word == Cond::Endif) &&
                     !as.cond.frames.back().outer;
    if (!own) listcode(0, 0, "skipped");
    if (word != Cond::None) docond(word);
}

// Closes the innermost blocks that belong to what is ending: the file at this include
// depth, or the expansion under way; any that is still open is reported on this line.
template <class Mine> static void closeblocks(Mine mine) {
    std::vector<CondFrame> &fs = as.cond.frames;
    bool open = false;
    while (!fs.empty() && mine(fs.back())) {
        fs.pop_back();
        open = true;
    }
    if (open) copenerr();
}

void condend() {
    closeblocks([](const CondFrame &f) { return f.include == as.include; });
}

void condexpand() { as.cond.exp = ++as.cond.serial; }

void condexpanded() {
    if (as.cond.exp != 0) closeblocks([](const CondFrame &f) { return f.exp == as.cond.exp; });
    as.cond.exp = 0;
}

void condpass() {
    stpass();
    CondState &c = as.cond;
    c.frames.clear();
    c.next = 0;
    c.serial = 0;
    c.exp = 0;
    if (as.pass == 1) c.decided.clear();
}

int condopen() {
    const std::vector<CondFrame> &fs = as.cond.frames;
    return !fs.empty() && fs.back().include == as.include;
}

}  // namespace kelm
