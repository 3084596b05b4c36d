// Field scanning, case-blind comparison, and fixed-width number formatting.
#include "base/text.h"

#include <cstdio>

namespace kelm {

// Collating ranks: punctuation before digits before letters, a letter's cases equal.
// Codes 128 to 255 rank after DEL, each on its own.
static constexpr int rankof(int c) {
    if (c <= 47) return c;
    if (c <= 57) return c + 17;
    if (c <= 64) return c - 10;
    if (c <= 90) return c + 10;
    if (c <= 96) return c - 36;
    if (c <= 122) return c - 22;
    if (c <= 126) return c - 62;
    return c - 26;
}

namespace {

// The ranks as a table, since every field comparison looks them up character by character.
struct Ranks {
    unsigned char of[256];
    constexpr Ranks() : of() {
        for (int c = 0; c < 256; c++)
            of[c] = (unsigned char)rankof(c);
    }
};

}  // namespace

static constexpr Ranks ranks;

static int rank(int c) { return ranks.of[c & 0xFF]; }

static constexpr int isfieldch(int ch) { return ch >= 33 && ch <= 126 && ch != ','; }

enum { blank = 1, fieldch = 2 };

namespace {

// Blanks and field characters by code: every statement handler skips fields from the start.
struct Fields {
    unsigned char of[256];
    constexpr Fields() : of() {
        for (int c = 0; c < 256; c++)
            of[c] = (unsigned char)((isblank_(c) ? blank : 0) | (isfieldch(c) ? fieldch : 0));
    }
};

}  // namespace

static constexpr Fields fields;

// The first position at or after p whose character is not of class k.
static char *over(char *p, int k) {
    while (fields.of[(unsigned char)*p] & k)
        p++;
    return p;
}

char *skip(int n, char *str) {
    str = over(str, blank);
    while (--n > 0)
        str = over(over(str, fieldch), blank);
    if (*str == ',') str++;
    return str;
}

int lexorder(int c1, int c2) { return rank(c1) - rank(c2); }

static int fldend(int c) { return isblank_(c) || atend(c); }

int fldcmp(const char *s, const char *t) {
    for (;; s++, t++) {
        int a = (unsigned char)*s, b = (unsigned char)*t;
        if (lexorder(a, b) == 0) {
            if (a < 33 || a > 126) return 0;
            continue;
        }
        if (fldend(a) && fldend(b)) return 0;
        return a - b;
    }
}

void left(char *str) {
    char *p = str;
    while (*p == ' ')
        p++;
    if (p == str) return;
    while ((*str++ = *p++) != 0) {
    }
}

// Right-aligned digits of the low 16 bits in base b; never writes before str. The base is
// a constant of each instance, so that its divisions become shifts and multiplications.
// The column next to the NUL always gets a digit; a column left of it gets one while any
// of the number is left, and a blank after that.
template <unsigned b> static void itob(int32_t nbr, char *str, int nb) {
    static const char digits[] = "0123456789ABCDEF";
    if (nb < 1) return;
    unsigned v = uint16_t(nbr);
    str[nb - 1] = 0;
    for (int i = nb - 2; i >= 0; i--) {
        str[i] = v != 0 || i == nb - 2 ? digits[v % b] : ' ';
        v /= b;
    }
}

void itou(int32_t nbr, char *str, int nb) { itob<10>(nbr, str, nb); }

void itox(int32_t nbr, char *str, int nb) { itob<16>(nbr, str, nb); }

int32_t getint(const char *a) {
    const unsigned char *p = (const unsigned char *)a;
    return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 |
                   uint32_t(p[3]) << 24);
}

void putint(char *a, int32_t i) {
    uint32_t u = uint32_t(i);
    for (int k = 0; k < 4; k++)
        a[k] = char(u >> (8 * k));
}

// n in decimal, right-aligned in at least w columns, as "%wd" would: nothing is ever cut.
char *putdec(char *out, int32_t n, int w) {
    char digits[12];
    int len = 0;
    uint32_t u = n < 0 ? 0u - uint32_t(n) : uint32_t(n);
    do
        digits[len++] = char('0' + u % 10);
    while ((u /= 10) != 0);
    if (n < 0) digits[len++] = '-';
    for (int i = len; i < w; i++)
        *out++ = ' ';
    while (len)
        *out++ = digits[--len];
    return out;
}

int xtoi(const char *hexstr, int32_t *nbr) {
    int n = 0, sig = 0;
    *nbr = 0;
    while (hexstr[n] == '0')
        n++;
    for (int d; (d = hexval((unsigned char)hexstr[n])) >= 0; n++, sig++) {
        if (sig == 8) return -2;
        *nbr = int32_t(uint32_t(*nbr) << 4 | uint32_t(d));
    }
    return n;
}

std::string printable(const std::string &s) {
    std::string o;
    for (unsigned char c : s) {
        if (c >= 0x20 && c <= 0x7E && c != '\\') {
            o += char(c);
            continue;
        }
        char esc[8];
        std::snprintf(esc, sizeof esc, "\\x%02X", unsigned(c));
        o += esc;
    }
    return o;
}

}  // namespace kelm
