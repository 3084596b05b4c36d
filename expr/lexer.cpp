// The operand lexer: one token of lookahead over the current line, and the name scanner.
#include "driver/text.h"
#include "expr/expr.h"
#include "state/state.h"

// Characters that may stand in a name: "$", ".", digits, "?" "@" A-Z, "_" and a-z.
static int isnamech(int c) {
    return c == '$' || c == '.' || (c >= '0' && c <= '9') || (c >= 63 && c <= 90) || c == '_' ||
           (c >= 'a' && c <= 'z');
}

// Characters that end a name without being part of what it consumes.
static int isnamestop(int c) {
    return c == 0 || c == '\t' || c == '\n' || c == ' ' || c == ',' || c == ';';
}

// Operators spelled with one character; 0 for the others.
static int single(int c) {
    switch (c) {
    case '|': return 1;
    case '^': return 2;
    case '&': return 3;
    case '+': return 12;
    case '-': return 13;
    case '*': return 14;
    case '/': return 15;
    case '%': return 16;
    case '~': return 17;
    case '(': return 19;
    case ')': return 20;
    case '$': return 21;
    case ',': return 24;
    case 0x9C: return 25;
    default: return 0;
    }
}

// The operators that start with "!", "<", ">" or "="; the second character is taken only
// when it belongs to the token. 0 when c starts none of them or "=" stands alone.
static int pair(int c) {
    const int next = (unsigned char)*as.ep;
    int two = 0;  // the code of c with the next character, 0 when they form no token
    if (c == '!' && next == '=') two = 5;
    if (c == '<') two = next == '=' ? 6 : next == '<' ? 11 : 0;
    if (c == '>') two = next == '=' ? 7 : next == '>' ? 10 : 0;
    if (c == '=' && next == '=') two = 4;
    if (two == 0) return c == '!' ? 18 : c == '<' ? 8 : c == '>' ? 9 : 0;
    as.ep++;
    return two;
}

// A name, a number or the end at c; 0 with ep back on c when nothing starts there, so that
// the caller that steps over a bad character finds it where the expression broke off.
static int operand(char *c) {
    as.ep = getsym(c, 1);
    if (as.gotnam) return 22;
    const int n = getnum(as.ep);
    if (n > 0) {
        as.ep += n;
        return 23;
    }
    as.ep = c;
    return atend((unsigned char)*c) ? 24 : 0;
}

int token(int want) {
    if (as.ct != 0) return found(want, as.ct);
    while (isblank_((unsigned char)*as.ep))
        as.ep++;
    char *at = as.ep;
    const int c = (unsigned char)*as.ep++;
    int code = single(c);
    if (code == 0) code = pair(c);
    if (code == 0) code = operand(at);
    if (code == 0) return 0;
    return found(want, code);
}

int found(int want, int have) {
    as.ct = int16_t(have);
    if (want != have) return 0;
    if (have != 24) as.ct = 0;
    return 1;
}

// Stores c as the next name character while fewer than 32 are stored.
static void keep(int *n, int c) {
    if (*n < 32) as.stsym[(*n)++] = toupper_(c);
}

// The characters behind a name's last one: ":" or "::" mark a label, "#" or "##" an
// external reference inside an operand. Returns the position behind the markers.
static char *markers(char *p, int ref) {
    if (*p == ':') {
        as.gotlabel = 1;
        if (*++p == ':') {
            as.gotep = 1;
            p++;
        }
    } else if (*p == '#' && ref) {
        as.gotxr = 1;
        if (*++p == '#') p++;
    }
    return p;
}

char *getsym(char *at, int ref) {
    as.gotlabel = as.gotxr = as.gotep = as.badsym = 0;
    int n = 0;
    if (!(*at >= '0' && *at <= '9')) {
        for (;; at++) {
            const int c = (unsigned char)*at;
            if (isnamestop(c) || c == ':' || (c == '#' && ref)) break;
            if (!isnamech(c)) {
                if (ref) break;
                as.badsym = 1;
            }
            keep(&n, c);
        }
        at = markers(at, ref);
        while (isblank_((unsigned char)*at))
            at++;
    }
    as.stsym[n] = 0;
    as.gotnam = n > 0 && !as.gotlabel;
    return at;
}
