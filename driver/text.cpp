// Field scanning, case-blind comparison, and fixed-width number formatting.
#include "driver/text.h"

#include "state/state.h"

// Collating ranks: punctuation before digits before letters, a letter's cases equal.
// Codes 128 to 255 rank after DEL, each on its own.
static int rank(int c) {
    // A char above 127 may arrive negative; the mask brings it into 0 to 255 before the ranges are
    // tested.
    c &= 0xFF;
    if (c <= 47) return c;
    if (c <= 57) return c + 17;
    if (c <= 64) return c - 10;
    if (c <= 90) return c + 10;
    if (c <= 96) return c - 36;
    if (c <= 122) return c - 22;
    if (c <= 126) return c - 62;
    return c - 26;
}

int atend(int ch) { return ch == 0 || ch == '\n' || ch == ';'; }

int isblank_(int ch) { return ch == ' ' || (ch >= 9 && ch <= 13); }

static int isfieldch(int ch) { return ch >= 33 && ch <= 126 && ch != ','; }

// Fields count from 1: on "ADD A,B", n = 2 gives "A,B" and n = 3 gives "B". The loop cannot pass a
// comma, so only the last step moves over one, and blanks behind it stay.
char *skip(int n, char *str) {
    while (isblank_(*str))
        str++;
    while (--n > 0) {
        while (isfieldch(*str))
            str++;
        while (isblank_(*str))
            str++;
    }
    if (*str == ',') str++;
    return str;
}

int lexorder(int c1, int c2) { return rank(c1) - rank(c2); }

static int fldend(int c) { return isblank_(c) || atend(c); }

// Zero means equal fields, whatever ends them: "AB;" matches "ab" before a blank. Otherwise the
// raw codes are subtracted, not the ranks.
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

int toupper_(int c) {
    if (as.casesens) return c;
    return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c;
}

void left(char *str) {
    char *p = str;
    while (*p == ' ')
        p++;
    if (p == str) return;
    // Copying forward is sound on the overlap because p stays ahead of str; the 0 is moved too.
    while ((*str++ = *p++) != 0) {
    }
}

// Right-aligned digits of the low 16 bits in base b; never writes before str.
static void itob(int32_t nbr, char *str, int nb, unsigned b) {
    static const char digits[] = "0123456789ABCDEF";
    if (nb < 1) return;
    unsigned v = uint16_t(nbr);
    int i = nb - 1;
    str[i--] = 0;
    if (i < 0) return;
    // The test comes last so that 0 still prints one digit.
    do {
        str[i--] = digits[v % b];
        v /= b;
    } while (v && i >= 0);
    while (i >= 0)
        str[i--] = ' ';
}

void itou(int32_t nbr, char *str, int nb) { itob(nbr, str, nb, 10); }

void itox(int32_t nbr, char *str, int nb) { itob(nbr, str, nb, 16); }

int32_t getint(const char *a) {
    // Unsigned bytes keep a high byte from sign-extending over the others.
    const unsigned char *p = (const unsigned char *)a;
    return int32_t(uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 |
                   uint32_t(p[3]) << 24);
}

// Low byte first on any host, as getint reads it: 0x12345678 is stored as 78 56 34 12.
void putint(char *a, int32_t i) {
    uint32_t u = uint32_t(i);
    for (int k = 0; k < 4; k++)
        a[k] = char(u >> (8 * k));
}
