// The operand lexer: one token of lookahead over the current line, and the name scanner.
#include "base/hints.h"
#include "base/text.h"
#include "expr/expr.h"
#include "state/state.h"

#include <cstdint>
#include <cstring>

namespace kelm {

// Characters that end a name without being part of what it consumes.
static constexpr int isnamestop(int c) {
    return c == 0 || c == '\t' || c == '\n' || c == ' ' || c == ',' || c == ';';
}

enum { namech = 1, namestop = 2, namehash = 4, nameblank = 8 };

namespace {

// The name classes of all 256 codes, so that the scanner tests one table entry a character,
// and each code as a name keeps it: as it is, or folded to upper case.
// A name character also reads as itself or folded in keepsame and keepupper, every other
// code as 0, so that the run of a plain name costs one table entry a character.
struct NameClasses {
    unsigned char of[256];
    unsigned char same[256];
    unsigned char upper[256];
    unsigned char keepsame[256];
    unsigned char keepupper[256];
    constexpr NameClasses() : of(), same(), upper(), keepsame(), keepupper() {
        for (int c = 0; c < 256; c++) {
            same[c] = (unsigned char)c;
            upper[c] = (unsigned char)kelm::upper(c);
            keepsame[c] = isnamech(c) ? same[c] : 0;
            keepupper[c] = isnamech(c) ? upper[c] : 0;
        }
        for (int c = 0; c < 256; c++)
            of[c] = (unsigned char)((isnamech(c) ? namech : 0) |
                                    (isnamestop(c) || c == ':' ? namestop : 0) |
                                    (c == '#' ? namehash : 0) | (isblank_(c) ? nameblank : 0));
    }
};

}  // namespace

static constexpr NameClasses names;

// Operators spelled with one character; None for the others.
static constexpr Tok single(int c) {
    switch (c) {
    case '|': return Tok::Or;
    case '^': return Tok::Xor;
    case '&': return Tok::And;
    case '+': return Tok::Plus;
    case '-': return Tok::Minus;
    case '*': return Tok::Mul;
    case '/': return Tok::Div;
    case '%': return Tok::Mod;
    case '~': return Tok::Not;
    case '(': return Tok::LParen;
    case ')': return Tok::RParen;
    case '$': return Tok::Dollar;
    case ',': return Tok::End;
    case 0x9C: return Tok::Swap;
    default: return Tok::None;
    }
}

namespace {

// The one-character operators by code: scan reads one for every token.
struct Singles {
    Tok of[256];
    constexpr Singles() : of() {
        for (int c = 0; c < 256; c++)
            of[c] = single(c);
    }
};

}  // namespace

static constexpr Singles singles;

// The operators that start with "!", "<", ">" or "="; the second character is taken only
// when it belongs to the token. None when c starts none of them or "=" stands alone.
static Tok pair(int c) {
    const int next = (unsigned char)*as.ep;
    Tok two = Tok::None;  // c with the next character, None when they form no token
    if (c == '!' && next == '=') two = Tok::Ne;
    if (c == '<') two = next == '=' ? Tok::Le : next == '<' ? Tok::Shl : Tok::None;
    if (c == '>') two = next == '=' ? Tok::Ge : next == '>' ? Tok::Shr : Tok::None;
    if (c == '=' && next == '=') two = Tok::Eq;
    if (two == Tok::None)
        return c == '!' ? Tok::LNot : c == '<' ? Tok::Lt : c == '>' ? Tok::Gt : Tok::None;
    as.ep++;
    return two;
}

// A name, a number or the end at c; None with ep back on c when nothing starts there, so
// that the caller that steps over a bad character finds it where the expression broke off.
static Tok operand(char *c) {
    as.ep = getsym(c, 1);
    if (as.gotnam) return Tok::Name;
    const int n = getnum(as.ep);
    if (n > 0) {
        as.ep += n;
        return Tok::Number;
    }
    as.ep = c;
    return atend((unsigned char)*c) ? Tok::End : Tok::None;
}

// Reads the next token at ep; None when none starts there. Kept apart from token, which
// the grammar calls many times for each token read, mostly to compare the pending one:
// token stays small enough to be inlined where the whole program is optimised at once.
KELM_NOINLINE static Tok scan() {
    char *at = as.ep;
    while (names.of[(unsigned char)*at] & nameblank)
        at++;
    const int c = (unsigned char)*at;
    as.ep = at + 1;
    Tok code = singles.of[c];
    if (code == Tok::None) code = pair(c);
    if (code == Tok::None) code = operand(at);
    return code;
}

int token(Tok want) {
    const Tok code = as.ct != Tok::None ? as.ct : scan();
    if (code == Tok::None) return 0;
    return found(want, code);
}

int found(Tok want, Tok have) {
    as.ct = have;
    if (want != have) return 0;
    if (have != Tok::End) as.ct = Tok::None;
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
    int k = *n;
    // most names are name characters up to their stop: that run needs no class tests
    const int casesens = as.casesens;
    const unsigned char *plain = casesens ? names.keepsame : names.keepupper;
    for (unsigned kept; k < 32 && (kept = plain[(unsigned char)*at]) != 0; at++)
        as.stsym[k++] = int32_t(kept);
    const int stop = namestop | (ref ? namehash : 0);
    if (names.of[(unsigned char)*at] & stop) {
        *n = k;
        return at;
    }
    const unsigned char *keepas = casesens ? names.same : names.upper;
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

// The spaces that indent a statement, 8 at a time while the line buffer holds 8 more bytes
// from at; the position of the first character left. Eight spaces compare equal only before
// the line's NUL, so nothing behind it is taken.
static char *indent(char *at) {
    const uintptr_t line = uintptr_t(as.line), last = sizeof as.line - 8;
    while (uintptr_t(at) - line <= last && std::memcmp(at, "        ", 8) == 0)
        at += 8;
    return at;
}

char *getsym(char *at, int ref) {
    as.gotlabel = as.gotxr = as.gotep = as.badsym = 0;
    // a space or a tab ends an empty name at once: what follows is blanks
    if (*at == ' ' || *at == '\t') {
        as.stsym[0] = 0;
        as.gotnam = 0;
        return blanks(indent(at));
    }
    int n = 0;
    if (!(*at >= '0' && *at <= '9')) at = blanks(markers(namechars(at, ref, &n), ref));
    as.stsym[n] = 0;
    as.gotnam = n > 0 && !as.gotlabel;
    return at;
}

}  // namespace kelm
