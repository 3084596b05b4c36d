// The data lists DB, DW, DL, DF and the reserved block DS.
#include "base/fatal.h"
#include "base/hints.h"
#include "base/text.h"
#include "diag/diag.h"
#include "expr/expr.h"
#include "output/output.h"
#include "state/state.h"
#include "statements/statements.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace kelm {

// One absolute element of sz bytes: emitted in pass 2, only counted in pass 1.
static void putelem(int32_t v, int sz) {
    if (as.pass == 2) {
        genabs(v, sz);
        as.iloc = int32_t(uint32_t(as.iloc) + uint32_t(sz));
    } else {
        as.loc = int32_t(uint32_t(as.loc) + uint32_t(sz));
        as.iloc = as.loc;
    }
}

// The directive of an element of sz bytes, for the warnings.
static const char *dirname(int sz) { return sz == 1 ? "DB" : sz == 2 ? "DW" : "DL"; }

// The low sz bytes of v as they are emitted, lowest first.
static std::string bytesof(int32_t v, int sz) {
    std::string o;
    char hx[4];
    for (int k = 0; k < sz; k++) {
        std::snprintf(hx, sizeof hx, k ? " %02X" : "%02X", unsigned(uint32_t(v) >> (8 * k) & 0xFF));
        o += hx;
    }
    return o;
}

// A string character's value: its code read as a signed byte.
static int32_t charval(char c) {
    int v = (unsigned char)c;
    return v < 0x80 ? v : v - 0x100;
}

// A character of 80H or more in an element wider than a byte fills the rest with FF.
KELM_COLD static void widechar(char c, int sz) {
    if (sz == 1 || (unsigned char)c < 0x80) return;
    warn(WarnString, std::string("the string character ") + bytesof(c, 1) +
                         " is sign-extended in " + dirname(sz) + ": " + bytesof(charval(c), sz) +
                         " is emitted");
}

// Removes n characters at p from the line, so that the listing shows the line as taken.
static void cut(char *p, size_t n) { std::memmove(p, p + n, std::strlen(p + n) + 1); }

// A backslash that does not give the character its writer most likely meant.
KELM_COLD static void noescape(char c) {
    if (c == '\\')
        warn(WarnEscape, "\\\\ in a string is a tab, not a backslash");
    else
        warn(WarnEscape, std::string("\\") + c +
                             " is no escape: both characters are dropped, and the one after "
                             "them is taken even if it is the delimiter");
}

// The escape at lp, resolved in place; 1 when the character now at lp is to be taken
// unchecked, 0 when the statement has ended.
static int escape(int sz) {
    char c = as.lp[1];
    if (c == 0 || c == '\n') {
        cut(as.lp, 1);
        putelem(0, sz);
        return 0;
    }
    const char to = c == 'n' ? '\n' : c == 'r' ? '\r' : c == 't' || c == '\\' ? '\t' : 0;
    if ((as.opt.warn & WarnEscape) && (c == '\\' || !to)) noescape(c);
    if (to) {
        cut(as.lp, 1);
        *as.lp = to;
        return 1;
    }
    cut(as.lp, 2);
    return !atend((unsigned char)*as.lp);
}

// What follows a string directly, with no comma, is an element of its own: a string takes
// no operator.
KELM_COLD static void joined() {
    const char *p = as.lp;
    while (isblank_((unsigned char)*p))
        p++;
    if (atend((unsigned char)*p) || *p == ',') return;
    const char *e = p;
    while (!atend((unsigned char)*e) && *e != ',')
        e++;
    while (e > p && isblank_((unsigned char)e[-1]))
        e--;
    warn(WarnString, "no comma after the string: \"" + std::string(p, e) +
                         "\" is an element of its own, not an operation on the string");
}

// A string element at lp, up to its delimiter; 0 when it ended the statement.
static int dostr(int sz) {
    const char delim = *as.lp++;
    for (;;) {
        char c = *as.lp;
        if (atend((unsigned char)c)) return 0;
        if (c == delim) {
            if (as.lp[1] != delim) {
                as.lp++;
                if (as.opt.warn & WarnString) joined();
                return 1;
            }
            as.lp++;
        } else if (c == '\\' && !escape(sz)) {
            return 0;
        }
        if (as.opt.warn & WarnString) widechar(*as.lp, sz);
        putelem(charval(*as.lp), sz);
        as.lp++;
    }
}

// Moves lp past the next comma, or to the end of the statement.
static void nextelem() {
    while (!atend((unsigned char)*as.lp) && *as.lp != ',')
        as.lp++;
    if (*as.lp == ',') as.lp++;
}

// An element's value against the range of its size: DB -128 to 255, DW -32768 to 65535.
KELM_COLD static void fits(int sz) {
    const int32_t v = as.field;
    if (sz == 4 || (sz == 1 && v >= -128 && v <= 255) || (sz == 2 && v >= -32768 && v <= 65535))
        return;
    warn(WarnTruncate, "the value " + std::to_string(v) + " does not fit " + dirname(sz) +
                           (sz == 1 ? " (-128 to 255)" : " (-32768 to 65535)") + ": " +
                           bytesof(v, sz) + " is emitted");
}

// Emits an evaluated element by its relocation: a byte cannot carry a relocatable value.
static void putval(int sz) {
    if (as.opt.warn & WarnTruncate) fits(sz);
    if ((as.type & SymRelocMask) == 0) {
        genabs(as.field, sz);
    } else if (sz == 1) {
        relerr();
        genabs(as.field, 1);
    } else {
        genrel(as.field, sz);
    }
    as.iloc = int32_t(uint32_t(as.iloc) + uint32_t(sz));
}

static void datlist(int sz);

// An expression element: pass 1 only counts it, pass 2 evaluates and emits it.
static void doexpr(int sz) {
    if (as.pass != 2) {
        nextelem();
        putelem(0, sz);
        return;
    }
    char *start = as.lp;
    as.ep = as.lp;
    expr(&as.field, &as.type);
    as.lp = as.ep;
    putval(sz);
    // a character no expression can start with would be met again for ever
    if (as.lp == start) nextelem();
}

void dodat(int sz) {
    if (as.opt.warn) as.warn.where = 2;
    datlist(sz);
    as.warn.where = 0;
}

// The elements of a data list, each a string or an expression.
static void datlist(int sz) {
    while (!atend((unsigned char)*as.lp)) {
        char c = *as.lp;
        if (isblank_((unsigned char)c) || c == ',') {
            as.lp++;
        } else if (c == '"' || c == '\'') {
            if (!dostr(sz)) return;
        } else {
            doexpr(sz);
        }
    }
}

void dods() {
    if (!onexpr()) return;
    int32_t count = as.field;
    as.iloc = as.loc;
    as.loc = int32_t(uint32_t(as.loc) + uint32_t(count));
    if (as.pass != 2) return;
    as.type = 0;
    as.field = 0;
    if (count < 0) {
        // a block cannot be emitted backwards: keep pass 1's location and report the line
        rngerr();
        return;
    }
#ifdef FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION
    // a fuzzer runs thousands of assemblies a second: a block of gigabytes is no finding
    if (count > (1 << 20)) quit(7);
#endif
    as.loc = as.iloc;
    if (as.opt.detail && count > 0) as.dtl.kind = Rangekind::Space;
    genzeros(count);
}

}  // namespace kelm
