// Expansion of a call: the arguments captured from the call line, and the markers of the
// body lines replaced by them and by local-label numbers.
#include "base/fatal.h"
#include "base/text.h"
#include "diag/diag.h"
#include "macros/macros.h"
#include "state/state.h"

#include <cstring>

int cantake(int i, int need) { return i + need <= 252; }

// One past the last byte of the buffer: an argument text may not run on beyond it.
static const char *mtlimit() { return as.mtbuf ? as.mtbuf + as.mtsize : as.mtend + 256; }

// Appends c at *w; each argument starts at or before mtend, so only a line longer than
// the buffer's reserve could get here at the limit.
static void putarg(char **w, char c) {
    if (*w >= mtlimit()) error("! Macro Buffer Full");
    *(*w)++ = c;
}

// A quoted section from its opening quote at lp: a doubled quote gives one, the closing
// quote is dropped, and an end of statement ends the section too.
static void quoted(char **w) {
    char q = *as.lp++;
    while (!atend((unsigned char)*as.lp)) {
        if (*as.lp != q) {
            putarg(w, *as.lp++);
        } else if (as.lp[1] == q) {
            putarg(w, q);
            as.lp += 2;
        } else {
            as.lp++;
            return;
        }
    }
}

// Copies one argument from lp to *w, up to an end of statement or a comma outside quotes.
static void copyarg(char **w) {
    for (;;) {
        char c = *as.lp;
        if (atend((unsigned char)c) || c == ',') break;
        if (c == '"' || c == '\'')
            quoted(w);
        else
            putarg(w, *as.lp++);
    }
    putarg(w, 0);
}

void putparm() {
    as.lp = skip(2, as.lp);
    // the texts sit behind the table, where the next definition will overwrite them
    char *w = as.mtnext;
    for (int k = 0; k < 10; k++) {
        as.mlnbr[k] = 0;
        while (isblank_((unsigned char)*as.lp))
            as.lp++;
        if (atend((unsigned char)*as.lp) || *as.lp == ',') {
            as.mpptr[k] = nullptr;
        } else {
            macover(w);
            as.mpptr[k] = w;
            copyarg(&w);
        }
        if (*as.lp == ',') as.lp++;
    }
    if (!atend((unsigned char)*as.lp)) parerr();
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

void replace() {
    char src[sizeof as.line];
    std::memcpy(src, as.line, sizeof src);
    src[sizeof src - 1] = 0;
    int i = 0;
    for (const char *p = src; *p;)
        if (!putnext(&i, &p)) break;
    as.line[i] = 0;
}
