// Statement dispatch: labels, the directive keywords, SET and EQU.
#include "base/fatal.h"
#include "base/formats.h"
#include "base/text.h"
#include "diag/diag.h"
#include "expr/expr.h"
#include "listing/listing.h"
#include "state/state.h"
#include "statements/statements.h"
#include "symbols/symbols.h"

#include <cstdio>

namespace kelm {

// The rest of dolabel once the first field has been read, up to after.
static void labelat(char *after);

// SET (set SymSet) or EQU (set SymEqu) of the first-field name; named is 0 when the first
// field was the operation itself and so names nothing.
static void doval(int set, int named);

// A label met again in pass 2 only gets its mark: its value is pass 1's. Both passes must
// size every statement alike, so a label met elsewhere than pass 1 put it, or one pass 1
// never defined, means every address after it may be wrong.
static void relabel() {
    if (as.lbl_flag & SymDefined2) {
        rederr();
        return;
    }
    if (!(as.lbl_flag & SymLabel) || as.lbl_value != uint32_t(as.loc)) pherr();
    as.lbl_flag = uint16_t(as.lbl_flag | SymMet2);
    stupdate();
}

// Both note where the first field starts, so that the machine statement need not find it
// again.
void dolabel() { labelat(getsym(as.opfield = skip(1, as.line), 0)); }

void labelafter(char *first) {
    const int c = (unsigned char)as.line[0];
    if (c == ' ' || c == '\t') {
        // the scan stopped at the blank and went over the blanks behind it, as skip does
        as.opfield = *first == ',' ? first + 1 : first;
        first = getsym(as.opfield, 0);
    } else if (isblank_(c) || c == ',') {
        first = getsym(as.opfield = skip(1, as.line), 0);
    } else {
        // the first field starts the line, and that scan is the one dolabel would make
        as.opfield = as.line;
    }
    labelat(first);
}

static void labelat(char *after) {
    as.lp = after;
    if (!as.gotlabel) return;
    if (as.badsym) {
        laberr();
        return;
    }
    if (stfind()) {
        if (as.pass != 1) {
            relabel();
            if (as.opt.warn || as.opt.detail) defnote("label");
            return;
        }
        if (as.lbl_flag & SymDefined1) {
            rederr();
            return;
        }
    } else {
        addsym();
        if (!as.warn.ifdefs.empty()) ifdefined();
        if (as.pass != 1) {
            // pass 1 never met this label, as inside a macro called before its definition
            pherr();
            return;
        }
    }
    as.lbl_value = uint32_t(as.loc);
    as.lbl_flag = SymLabel | SymReloc | (as.gotep ? SymEntry : 0);
    stupdate();
}

namespace {

// The first letters of the keywords, by code.
struct KeyFirst {
    bool has[256];
    constexpr KeyFirst() : has() {
        for (const auto &k : keywords)
            has[(unsigned char)k.word[0]] = true;
    }
};

}  // namespace

static constexpr KeyFirst keyfirst;

Dir aifind() {
    const char *word = as.lp;
    while ((unsigned char)*as.lp >= 0x21 && (unsigned char)*as.lp <= 0x7E)
        as.lp++;
    while (isblank_((unsigned char)*as.lp))
        as.lp++;
    // a field equals a keyword only when its first letter does, whatever the case; most
    // fields start none
    const int first = (unsigned char)*word;
    const int up = upper(first);
    if (!keyfirst.has[up]) return Dir::Bad;
    for (const auto &k : keywords)
        if (k.word[0] == up && fldcmp(word, k.word) == 0) return k.code;
    return Dir::Bad;
}

// Calls the handler of a keyword code; an unknown code is a bad operation. named: as doval.
static void dokey(Dir code, int named) {
    switch (code) {
    case Dir::Dl:
    case Dir::Df: dodat(4); break;
    case Dir::Dw: dodat(2); break;
    case Dir::Db: dodat(1); break;
    case Dir::Ds: dods(); break;
    case Dir::Set: doval(SymSet, named); break;
    case Dir::Equ: doval(SymEqu, named); break;
    case Dir::End: doend(); break;
    case Dir::Include: doinc(); break;
    case Dir::Bincl: dobininc(); break;
    case Dir::DateTime: dodatetime(); break;
    case Dir::Line: dopatchline(); break;
    case Dir::Module: dopatchname(); break;
    default: oprerr(); break;
    }
}

void doasm() {
    if (atend((unsigned char)*as.lp) && (as.stsym[0] == 0 || as.gotlabel)) return;
    // a field that starts no keyword need not be gone over: as.lp is read again from the
    // line's start below, as the first field is the operation itself then
    Dir code = keyfirst.has[upper((unsigned char)*as.lp)] ? aifind() : Dir::Bad;
    int named = 1;
    if (code != Dir::Bad && (as.opt.warn & WarnLabel)) keynote(code);
    if (code == Dir::Bad) {
        // the first field was the operation itself, so it names nothing
        as.lp = skip(1, as.line);
        code = aifind();
        named = 0;
        // where nothing else reads the line, its first field may be a conditional word
        if (code == Dir::Bad && condline()) return;
    }
    as.src.opcol = int32_t(as.lp - as.line);
    dokey(code, named);
}

void dodefine(const char *name, int32_t value) {
    char buf[SymNameLen + 2];
    std::snprintf(buf, sizeof buf, "%s\n", name);
    getsym(buf, 0);
    if (!stfind()) addsym();
    as.lbl_value = uint32_t(value);
    as.lbl_flag = SymEqu;
    stupdate();
}

int onexpr() {
    as.ep = as.lp;
    expr(&as.field, &as.type);
    if (atend((unsigned char)*as.ep)) return 1;
    experr();
    return 0;
}

// The flags the symbol being defined ends with: its old ones when it may not be redefined.
static int setflags(int found, uint16_t old, int set) {
    if (found && !(old & set)) {
        rederr();
        return old;
    }
    as.lbl_value = uint32_t(as.field);
    as.lbl_flag = uint16_t(set | (as.type & 0xFF));
    stupdate();
    return as.lbl_flag;
}

static void doval(int set, int named) {
    if (!named || as.stsym[0] == 0 || as.badsym || as.gotlabel) {
        symerr();
        return;
    }
    int found = stfind();
    uint16_t old = found ? as.lbl_flag : 0;
    if (!found) addsym();
    if (!found && !as.warn.ifdefs.empty()) ifdefined();
    if (as.pass == 2 && (as.opt.warn || as.opt.detail))
        defnote(set == SymSet ? "SET symbol" : "EQU symbol");
    onexpr();
    int flags = setflags(found, old, set);
    if (as.pass == 2) listcode(as.field, 4, (flags & SymRelocMask) == SymReloc ? "' =" : "  =");
}

}  // namespace kelm
