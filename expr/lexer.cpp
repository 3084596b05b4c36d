// The operand lexer: one token of lookahead over the current line, and the name scanner.
#include "driver/text.h"
#include "expr/expr.h"
#include "state/state.h"

// Characters that may stand in a name: "$", ".", digits, "?" "@" A-Z, "_" and a-z.
static constexpr int isnamech(int c) {
    return c == '$' || c == '.' || (c >= '0' && c <= '9') || (c >= 63 && c <= 90) || c == '_' ||
           (c >= 'a' && c <= 'z');
}

// Characters that end a name without being part of what it consumes.
static constexpr int isnamestop(int c) {
    return c == 0 || c == '\t' || c == '\n' || c == ' ' || c == ',' || c == ';';
}

enum { namech = 1, namestop = 2, namehash = 4, nameblank = 8 };

namespace {

// The name classes of all 256 codes, so that the scanner tests one table entry a character,
// and each code as a name keeps it: as it is, or folded to upper case.
struct NameClasses {
    unsigned char of[256];
    unsigned char same[256];
    unsigned char upper[256];
    constexpr NameClasses() : of(), same(), upper() {
        for (int c = 0; c < 256; c++) {
            same[c] = (unsigned char)c;
            upper[c] = (unsigned char)(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
        }
        for (int c = 0; c < 256; c++)
            of[c] = (unsigned char)((isnamech(c) ? namech : 0) |
                                    (isnamestop(c) || c == ':' ? namestop : 0) |
                                    (c == '#' ? namehash : 0) | (isblank_(c) ? nameblank : 0));
    }
};

}  // namespace

static constexpr NameClasses names;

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

// Reads the next token at ep; 0 when none starts there. Kept apart from token, which the
// grammar calls many times for each token read, mostly to compare the pending one: token
// stays small enough to be inlined where the whole program is optimised at once.
[[gnu::noinline]] static int scan() {
    while (isblank_((unsigned char)*as.ep))
        as.ep++;
    char *at = as.ep;
    const int c = (unsigned char)*as.ep++;
    int code = single(c);
    if (code == 0) code = pair(c);
    if (code == 0) code = operand(at);
    return code;
}

int token(int want) {
    const int code = as.ct != 0 ? as.ct : scan();
    if (code == 0) return 0;
    return found(want, code);
}

int found(int want, int have) {
    as.ct = int16_t(have);
    if (want != have) return 0;
    if (have != 24) as.ct = 0;
    return 1;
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

// The characters of a name up to what ends it; at most 32 of them are kept in stsym, folded
// to upper case unless names are case-sensitive.
static char *namechars(char *at, int ref, int *n) {
    const unsigned char *keepas = as.casesens ? names.same : names.upper;
    const int stop = namestop | (ref ? namehash : 0);
    int k = *n;
    for (;; at++) {
        const int c = (unsigned char)*at, cls = names.of[c];
        if (cls & stop) break;
        if (!(cls & namech)) {
            if (ref) break;
            as.badsym = 1;
        }
        if (k < 32) as.stsym[k++] = keepas[c];
    }
    *n = k;
    return at;
}

// The blanks from at on; most statements are indented by spaces.
static char *blanks(char *at) {
    while (*at == ' ')
        at++;
    while (names.of[(unsigned char)*at] & nameblank)
        at++;
    return at;
}

char *getsym(char *at, int ref) {
    as.gotlabel = as.gotxr = as.gotep = as.badsym = 0;
    // a space or a tab ends an empty name at once: what follows is blanks
    if (*at == ' ' || *at == '\t') {
        as.stsym[0] = 0;
        as.gotnam = 0;
        return blanks(at);
    }
    int n = 0;
    if (!(*at >= '0' && *at <= '9')) at = blanks(markers(namechars(at, ref, &n), ref));
    as.stsym[n] = 0;
    as.gotnam = n > 0 && !as.gotlabel;
    return at;
}
