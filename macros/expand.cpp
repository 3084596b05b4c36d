// Expansion of a call: the arguments captured from the call line, and the markers of the
// body lines replaced by them and by local-label numbers.
#include "base/fatal.h"
#include "base/formats.h"
#include "base/hints.h"
#include "base/text.h"
#include "diag/diag.h"
#include "macros/macros.h"
#include "state/state.h"

#include <cstring>
#include <string>

namespace kelm {

int cantake(int i, int need) {
    if (i + need <= 252) return 1;
    as.warn.bodycut = 1;
    return 0;
}

// One past the last byte of the buffer: an argument text may not run on beyond it.
static const char *mtlimit() { return as.mtbuf ? as.mtbuf + as.mtsize : as.mtend + 256; }

// Appends c at *w, short of lim (mtlimit, which a call's texts share); each argument
// starts at or before mtend, so only a line longer than the buffer's reserve could get here
// at the limit.
static void putarg(char **w, char c, const char *lim) {
    if (*w >= lim) error("! Macro Buffer Full");
    *(*w)++ = c;
}

// A quoted section from its opening quote at lp: a doubled quote gives one, the closing
// quote is dropped, and an end of statement ends the section too.
static void quoted(char **w, const char *lim) {
    char q = *as.lp++;
    while (!atend((unsigned char)*as.lp)) {
        if (*as.lp != q) {
            putarg(w, *as.lp++, lim);
        } else if (as.lp[1] == q) {
            putarg(w, q, lim);
            as.lp += 2;
        } else {
            as.lp++;
            return;
        }
    }
}

// Copies one argument from lp to *w, up to an end of statement or a comma outside quotes.
static void copyarg(char **w) {
    const char *const lim = mtlimit();
    for (;;) {
        char c = *as.lp;
        if (atend((unsigned char)c) || c == ',') break;
        if (c == '"' || c == '\'')
            quoted(w, lim);
        else
            putarg(w, *as.lp++, lim);
    }
    putarg(w, 0, lim);
}

// Field n (from 0) of the body line l, fields separated by blanks.
static const char *field(const char *l, int n) {
    while (isblank_((unsigned char)*l))
        l++;
    for (; n > 0; n--) {
        while (*l && !isblank_((unsigned char)*l))
            l++;
        while (isblank_((unsigned char)*l))
            l++;
    }
    return l;
}

// The argument markers of the body at mtptr, to its ENDM: those it uses, and those that
// only IFB or IFNB test.
static void markers(bool used[10], bool tested[10]) {
    for (const char *l = as.mtptr; l < as.mtnext && *l; l += std::strlen(l) + 1) {
        const char *op = field(l, 0);
        if (fldcmp(op, EndmWord) == 0 ||
            (!isblank_((unsigned char)*l) && fldcmp(field(l, 1), EndmWord) == 0))
            return;
        const bool test = fldcmp(op, "IFB") == 0 || fldcmp(op, "IFNB") == 0;
        for (const char *p = l; *p; p++) {
            if (*p != '?' || !p[1]) continue;
            if (p[1] >= '0' && p[1] <= '9') {
                const int k = p[1] == '0' ? 9 : p[1] - '1';
                (test ? tested : used)[k] = true;
            }
            p++;
        }
    }
}

// A call that gives arguments its body never reads, or leaves out some that it reads.
KELM_COLD static void argcheck() {
    bool used[10] = {}, tested[10] = {};
    markers(used, tested);
    const std::string name(as.mac.called);
    for (int k = 0; k < 10; k++) {
        const std::string nth = std::to_string(k + 1),
                          mark = std::string("?") + char(k == 9 ? '0' : '1' + k);
        if (as.mpptr[k] && !used[k] && !tested[k])
            warn(WarnMacro,
                 "argument " + nth + " of " + name + " is given, but its body never uses " + mark);
        else if (!as.mpptr[k] && used[k] && !tested[k])
            warn(WarnMacro, "argument " + nth + " of " + name + " is not given: " + mark +
                                " in its body is empty");
    }
}

KELM_COLD static void firstcomma() {
    warn(WarnMacro, "the comma right after the macro name is skipped: the first argument is "
                    "the text behind it");
}

void putparm() {
    char *name = as.lp;
    as.lp = skip(2, as.lp);
    // skip goes over one comma behind the blanks: ",X" gives X as the first argument
    if ((as.opt.warn & WarnMacro) && as.lp > name && as.lp[-1] == ',') firstcomma();
    // the texts sit behind the table, where the next definition will overwrite them
    char *w = as.mtnext;
    for (int k = 0; k < 10; k++) {
        as.mlnbr[k] = 0;
        while (isblank_((unsigned char)*as.lp))
            as.lp++;
        if (atend((unsigned char)*as.lp)) {
            // the statement has ended: the arguments from k on are not given
            for (; k < 10; k++) {
                as.mlnbr[k] = 0;
                as.mpptr[k] = nullptr;
            }
            break;
        }
        if (*as.lp == ',') {
            as.mpptr[k] = nullptr;
        } else {
            macover(w);
            as.mpptr[k] = w;
            copyarg(&w);
        }
        if (*as.lp == ',') as.lp++;
    }
    if (!atend((unsigned char)*as.lp)) parerr();
    if ((as.opt.warn & WarnMacro) && as.pass == 2) argcheck();
}

// Appends an ordinary character; 0 when the line is full and has been closed by a line feed.
static int putch(int *i, char c) {
    if (!cantake(*i, 1)) {
        as.line[(*i)++] = '\n';
        return 0;
    }
    as.line[(*i)++] = c;
    return 1;
}

// The text of argument d ('0' is the tenth), as much of it as fits.
static void putmparm(int *i, char d) {
    const char *arg = as.mpptr[d == '0' ? 9 : d - '1'];
    if (!arg) return;
    for (; *arg; arg++)
        if (cantake(*i, 1)) as.line[(*i)++] = *arg;
}

// The number of local label d in this expansion, handed out at its first use in the pass.
static void putlocal(int *i, char d) {
    int32_t *nbr = &as.mlnbr[d - '0'];
    if (*nbr == 0) {
        as.mlnext = int32_t(uint32_t(as.mlnext) + 1);
        *nbr = as.mlnext;
    }
    char digits[12];
    int n = 0;
    uint32_t v = uint32_t(*nbr);
    do
        digits[n++] = char('0' + v % 10);
    while ((v /= 10) != 0);
    // a number that would fit four columns keeps the room those columns asked for
    if (!cantake(*i, n <= 4 ? 5 : n + 1)) return;
    while (n)
        as.line[(*i)++] = digits[--n];
}

static int isdigit_(char c) { return c >= '0' && c <= '9'; }

// One marker or character of src at *p; 0 when the line is full and closed.
static int putnext(int *i, const char **p) {
    const char *s = *p;
    if (s[0] == '?' && isdigit_(s[1])) {
        putmparm(i, s[1]);
        *p = s + 2;
        return 1;
    }
    if (s[0] == '@') {
        if (cantake(*i, 1)) as.line[(*i)++] = '@';
        *p = s + 1;
        if (isdigit_(s[1])) {
            putlocal(i, s[1]);
            *p = s + 2;
        }
        return 1;
    }
    *p = s + 1;
    if (!putch(i, s[0])) return 0;
    // a "?" that starts no marker keeps the character after it as it is
    if (s[0] == '?' && s[1]) {
        *p = s + 2;
        return putch(i, s[1]);
    }
    return 1;
}

// The run of ordinary characters at *p, up to the next marker: copied at once, as putch
// would copy them one by one; 0 when the line is full and closed.
static int putrun(int *i, const char **p) {
    const char *s = *p;
    size_t n = 0;
    while (s[n] && s[n] != '?' && s[n] != '@')
        n++;
    const size_t room = *i < 252 ? size_t(252 - *i) : 0;
    const size_t k = n < room ? n : room;
    std::memcpy(as.line + *i, s, k);
    *i += int(k);
    *p = s + k;
    return k == n || putch(i, s[k]);
}

KELM_COLD static void bodycut() {
    warn(WarnMacro, "substitution makes this body line of " + std::string(as.mac.called) +
                        " longer than 252 characters: it is cut there");
}

void replace() {
    char src[sizeof as.line];
    std::memcpy(src, as.line, sizeof src);
    src[sizeof src - 1] = 0;
    as.warn.bodycut = 0;
    int i = 0;
    for (const char *p = src; *p;)
        if (!(*p == '?' || *p == '@' ? putnext(&i, &p) : putrun(&i, &p))) break;
    as.line[i] = 0;
    if (as.warn.bodycut && (as.opt.warn & WarnMacro)) bodycut();
}

}  // namespace kelm
