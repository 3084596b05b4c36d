// Number literals in five notations and one-character constants.
#include "base/hints.h"
#include "base/text.h"
#include "diag/diag.h"
#include "expr/expr.h"
#include "state/state.h"

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>

namespace kelm {

// A "B" is a hexadecimal digit when a digit, a hexadecimal letter or a hexadecimal or octal
// suffix follows it, and the binary suffix otherwise.
static int hexb(int next) {
    return isdec(next) || ishexletter(next) || upper(next) == 'H' || upper(next) == 'O' ||
           upper(next) == 'Q';
}

// One quoted character: the quote may itself be the character, and a quote that ends the
// line starts nothing (the closing one is looked for only when the middle one is there).
static int getchr(const char *at) {
    if (at[0] != '\'' && at[0] != '"') return 0;
    if (at[1] == 0 || at[2] != at[0]) return 0;
    as.number = (unsigned char)at[1];
    return 3;
}

// Converts the literal by its suffix; n is the count the converter should report.
static int convert(const char *at, int suffix, int n) {
    int32_t v = 0;
    int got;
    switch (suffix) {
    case 'B': got = btoi(at, &v); break;
    case 'H': got = xtoi(at, &v); break;
    case 'O': got = otoi(at, &v); break;
    case 'R': got = ftoi(at, &v) ? n : 0; break;
    default: got = utoi(at, &v); break;
    }
    as.number = v;
    return got == n;
}

// Most literals are plain decimal ones: their digits are read and converted in one pass, as
// utoi converts them, up to a character that neither goes on with a literal nor is a suffix.
// 0 for any other literal, and for one too large, which the general reading reports.
static int decimal(const char *at) {
    int32_t v = 0;
    int n = 0;
    for (; isdec((unsigned char)at[n]); n++) {
        const int32_t next = int32_t(uint32_t(v) * 10u + uint32_t(at[n] - '0'));
        if (v < 0 && next >= 0) return 0;
        v = next;
    }
    const int c = upper((unsigned char)at[n]);
    if (ishexletter(c) || c == '.' || c == 'H' || c == 'O' || c == 'Q' || c == 'R') return 0;
    as.number = v;
    return n;
}

// A hexadecimal literal whose digits run up to its H, the next most common kind, read in one
// pass as xtoi reads it: every B among such digits is a digit. 0 for any other literal, and
// for one of more than eight digits behind its leading zeros, which xtoi finds too large.
static int hexadecimal(const char *at) {
    uint32_t v = 0;
    int n = 0, sig = 0;
    while (at[n] == '0')
        n++;
    for (int d; (d = hexval((unsigned char)at[n])) >= 0; n++, sig++) {
        if (sig == 8) return 0;
        v = v << 4 | uint32_t(d);
    }
    if (upper((unsigned char)at[n]) != 'H') return 0;
    as.number = int32_t(v);
    return n + 1;
}

// Any literal that starts with a digit, by its suffix. Kept out of line, so that the path
// of the decimal literals does not pay for the others' frame.
KELM_NOINLINE static int suffixed(const char *at) {
    int p = 0, suffix = 0;
    for (;; p++) {
        const int c = upper((unsigned char)at[p]);
        if (c == 'B' && hexb((unsigned char)at[p + 1])) continue;
        if (c == 'B' || c == 'H' || c == 'O' || c == 'R') suffix = c;
        if (c == 'Q') suffix = 'O';
        if (suffix || !(isdec(c) || ishexletter(c) || c == '.')) break;
    }
    if (!convert(at, suffix, p)) numerr();
    return suffix ? p + 1 : p;
}

int getnum(const char *at) {
    const int n = getchr(at);
    if (n > 0) return n;
    if (!isdec((unsigned char)at[0])) return 0;
    int d = decimal(at);
    if (d == 0) d = hexadecimal(at);
    return d > 0 ? d : suffixed(at);
}

int utoi(const char *decstr, int32_t *nbr) {
    int n = 0;
    *nbr = 0;
    for (; isdec((unsigned char)decstr[n]); n++) {
        const int32_t old = *nbr;
        const int32_t next = int32_t(uint32_t(old) * 10u + uint32_t(decstr[n] - '0'));
        // the 32-bit wrap is part of the notation; only a wrap back past the sign is too much
        if (old < 0 && next >= 0) return -2;
        *nbr = next;
    }
    return n;
}

// The accumulator is 16 bits wide, so large octal literals read as negative words.
int otoi(const char *octstr, int32_t *nbr) {
    int n = 0;
    int16_t acc = 0;
    *nbr = 0;
    for (; octstr[n] >= '0' && octstr[n] <= '7'; n++) {
        const int16_t next = int16_t(uint16_t(uint16_t(acc) * 8u + uint16_t(octstr[n] - '0')));
        if (acc < 0 && next >= 0) return -2;
        acc = next;
        *nbr = acc;
    }
    return n;
}

int btoi(const char *binstr, int32_t *nbr) {
    int n = 0;
    *nbr = 0;
    for (; binstr[n] == '0' || binstr[n] == '1'; n++)
        *nbr = int32_t(uint32_t(*nbr) << 1 | uint32_t(binstr[n] - '0'));
    return n;
}

// The length of the longest decimal floating-point text at s: digits, a fraction, and an
// exponent only when a digit follows its letter and sign.
static int floatlen(const char *s) {
    int n = 0;
    while (isdec((unsigned char)s[n]))
        n++;
    if (s[n] == '.')
        for (n++; isdec((unsigned char)s[n]);)
            n++;
    if (upper((unsigned char)s[n]) != 'E') return n;
    int e = n + 1;
    if (s[e] == '+' || s[e] == '-') e++;
    if (!isdec((unsigned char)s[e])) return n;
    while (isdec((unsigned char)s[e]))
        e++;
    return e;
}

// Rounds d to single precision, to nearest; values beyond the largest float are clamped
// first, because converting them is undefined in C++.
static float single(double d) {
    const double half = 0x1.ffffffp127;  // halfway between FLT_MAX and 2^128: ties go up
    if (std::fabs(d) >= half) return d < 0 ? -HUGE_VALF : HUGE_VALF;
    if (std::fabs(d) > double(FLT_MAX)) return d < 0 ? -FLT_MAX : FLT_MAX;
    return float(d);
}

int ftoi(const char *floatstr, int32_t *nbr) {
    const std::string text(floatstr, size_t(floatlen(floatstr)));
    const float f = single(std::strtod(text.c_str(), nullptr));
    // the digits always name a finite number: infinity means it was too large
    if (std::isinf(f)) numerr();
    uint32_t bits;
    std::memcpy(&bits, &f, sizeof bits);
    *nbr = int32_t(bits);
    return 1;
}

}  // namespace kelm
