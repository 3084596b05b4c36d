// Text scanning and number formatting helpers shared by every subsystem.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kelm {

// c with the ASCII letters a to z folded to upper case; no other code changes, whatever
// the locale, since names, keywords and file names fold only these.
constexpr int upper(int c) { return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c; }
// 1 when the strings s and t are equal once folded by upper.
constexpr int foldeq(const char *s, const char *t) {
    for (; upper((unsigned char)*s) == upper((unsigned char)*t); s++, t++)
        if (!*s) return 1;
    return 0;
}
// The hash of the n characters at p, folded by upper: the key of every name index. A scan
// that meets the characters one by one hashes alike from foldseed through foldstep, each
// character given folded.
inline constexpr uint32_t foldseed = 2166136261u;
constexpr uint32_t foldstep(uint32_t h, unsigned folded) { return (h ^ folded) * 16777619u; }
constexpr uint32_t foldhash(const char *p, size_t n) {
    uint32_t h = foldseed;
    for (size_t i = 0; i < n; i++)
        h = foldstep(h, unsigned(upper((unsigned char)p[i])));
    return h;
}
// A name index's hash and equality: names meet as fldcmp compares fields, with the ASCII
// letters folded and nothing else.
struct NameHash {
    size_t operator()(std::string_view s) const { return foldhash(s.data(), s.size()); }
};
struct NameEq {
    bool operator()(std::string_view a, std::string_view b) const {
        if (a.size() != b.size()) return false;
        for (size_t i = 0; i < a.size(); i++)
            if (upper((unsigned char)a[i]) != upper((unsigned char)b[i])) return false;
        return true;
    }
};
// v shifted right by n with its sign copied in, whatever the compiler does with >> of a
// negative number: the complement has zeros where v has ones.
template <class T> constexpr T sar(T v, int n) { return T(v < 0 ? ~(~v >> n) : v >> n); }

// 1 for the characters that may stand in a name: "$", ".", digits, "?" "@" A-Z, "_", a-z.
constexpr int isnamech(int c) {
    return c == '$' || c == '.' || (c >= '0' && c <= '9') || (c >= 63 && c <= 90) || c == '_' ||
           (c >= 'a' && c <= 'z');
}
// 1 for a decimal digit.
constexpr int isdec(int c) { return c >= '0' && c <= '9'; }
// 1 for a hexadecimal digit's letter, in either case: suffixes and digits are read so,
// whatever -C says.
constexpr int ishexletter(int c) { return upper(c) >= 'A' && upper(c) <= 'F'; }
// The value of a hexadecimal digit, -1 for any other character.
constexpr int hexval(int c) {
    return isdec(c) ? c - '0' : ishexletter(c) ? upper(c) - 'A' + 10 : -1;
}
// Converts the hexadecimal digits at hexstr into *nbr: the characters converted, or -2 when
// the value is too large. The profile's numbers and the H literals read through it.
int xtoi(const char *hexstr, int32_t *nbr);
// 1 when ch ends a statement: NUL, line feed or ';'.
constexpr int atend(int ch) { return ch == 0 || ch == '\n' || ch == ';'; }
// 1 for the blanks of a source line: space, tab, LF, VT, FF, CR.
constexpr int isblank_(int ch) { return ch == ' ' || (ch >= 9 && ch <= 13); }
// The start of field n of str (fields counted from 1), past at most one comma.
char *skip(int n, char *str);
// 0 when the fields at s and t are equal without regard to letter case.
int fldcmp(const char *s, const char *t);
// Rank of c1 less rank of c2 in the collating table; 0 when equal but for case.
int lexorder(int c1, int c2);
// Removes leading spaces (code 32 only) of str in place.
void left(char *str);
// nbr's low 16 bits in decimal, right-aligned in nb-1 columns, blank-filled.
void itou(int32_t nbr, char *str, int nb);
// The same in upper-case hexadecimal.
void itox(int32_t nbr, char *str, int nb);
// The 32-bit value at a, low byte first.
int32_t getint(const char *a);
// Stores i at a, low byte first.
void putint(char *a, int32_t i);
// Writes n in decimal at out, right-aligned in at least w columns, as "%wd" would;
// returns the position after it.
char *putdec(char *out, int32_t n, int w);
// A name's bytes made printable: the characters outside 0x20-0x7E and "\" as \xNN.
std::string printable(const std::string &s);

}  // namespace kelm
