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

// What a token's first character starts, so that scan reads one table entry and goes
// straight to the reader of that kind of token.
enum class Starts : unsigned char { Operand, Single, Pair, Digit, End };

// The one-character operators by code, and what every code starts: scan reads both for
// every token.
struct Singles {
    Tok of[256];
    Starts starts[256];
    constexpr Singles() : of(), starts() {
        for (int c = 0; c < 256; c++) {
            of[c] = single(c);
            starts[c] = of[c] != Tok::None                             ? Starts::Single
                        : c == '!' || c == '<' || c == '>' || c == '=' ? Starts::Pair
                        : isdec(c)                                     ? Starts::Digit
                        : c == 0 || c == ';'                           ? Starts::End
                                                                       : Starts::Operand;
        }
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

// The number at the digit at c: a digit always starts a literal, which reads at least the
// digit itself. The name scan would stop at once on the digit and find no name: its marks
// are cleared here as it would clear them.
static Tok number(char *c) {
    as.gotlabel = as.gotxr = as.gotep = as.badsym = 0;
    as.stsym[0] = 0;
    as.gotnam = 0;
    as.ep = c + getnum(c);
    return Tok::Number;
}

// The end of the statement at at, NUL or ";" (scan has gone over a line feed as a blank):
// neither starts a name or a literal, and the marks of the name scan are cleared as that
// scan would clear them.
static Tok end(char *at) {
    as.gotlabel = as.gotxr = as.gotep = as.badsym = 0;
    as.stsym[0] = 0;
    as.gotnam = 0;
    as.ep = at;
    return Tok::End;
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
    switch (singles.starts[c]) {
    case Starts::Single: return singles.of[c];
    case Starts::Digit: return number(at);
    case Starts::End: return end(at);
    case Starts::Pair: {
        const Tok code = pair(c);
        return code != Tok::None ? code : operand(at);
    }
    default: return operand(at);
    }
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
    // most names are name characters up to their stop: that run needs no class tests. It
    // is copied four characters a step while four cells are left, so that the bound is
    // tested once a step; a character is read only once the one before it proved no NUL
    const int casesens = as.casesens;
    const unsigned char *plain = casesens ? names.keepsame : names.keepupper;
    int32_t *const cell = as.stsym;
    for (;;) {
        if (k > 32 - 4) {
            for (unsigned kept; k < 32 && (kept = plain[(unsigned char)*at]) != 0; at++)
                cell[k++] = int32_t(kept);
            break;
        }
        const unsigned c0 = plain[(unsigned char)at[0]];
        if (!c0) break;
        cell[k] = int32_t(c0);
        const unsigned c1 = plain[(unsigned char)at[1]];
        if (!c1) {
            at += 1, k += 1;
            break;
        }
        cell[k + 1] = int32_t(c1);
        const unsigned c2 = plain[(unsigned char)at[2]];
        if (!c2) {
            at += 2, k += 2;
            break;
        }
        cell[k + 2] = int32_t(c2);
        const unsigned c3 = plain[(unsigned char)at[3]];
        if (!c3) {
            at += 3, k += 3;
            break;
        }
        cell[k + 3] = int32_t(c3);
        at += 4, k += 4;
    }
    // in an operand the name also ends at the first character that is no name's, as at
    // the operator behind most of them
    const int stop = namestop | (ref ? namehash : 0);
    const int endcls = names.of[(unsigned char)*at];
    if ((endcls & stop) || (ref && !(endcls & namech))) {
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
