// Listing lines and pages, and the error word of each line with its report.
#include "listing/listing.h"

#include "driver/text.h"
#include "platform/platform.h"
#include "state/state.h"

#include <cstring>

enum { pagelines = 58, codewidth = 16, tabstop = 8 };

// The listing exists only in pass 2 and only with -L.
static int listing() { return as.pass == 2 && as.list; }

static void put(const char *s, size_t n) { std::fwrite(s, 1, n, as.stdlst); }

// n in decimal, right-aligned in at least w columns, as "%wd" would: nothing is ever cut.
static char *putdec(char *out, int32_t n, int w) {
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

// The part of the name in s (a buffer of size bytes) after its last backslash.
static const char *tail(const char *s, size_t size, size_t *len) {
    size_t n = strnlen(s, size), i = n;
    while (i > 0 && s[i - 1] != '\\')
        i--;
    *len = n - i;
    return s + i;
}

// Inside an include file the header names it before the main file; the include name is
// upper-cased in the copy only, so that $MODULE and the progress line do not depend on -L.
static size_t filepart(char *out) {
    size_t n = 0, len;
    if (as.include > 0) {
        const char *inc = tail(as.inc_fn, sizeof as.inc_fn, &len);
        for (; n < len && n < 132; n++) {
            char c = inc[n];
            out[n] = c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c;
        }
        std::memcpy(out + n, " |Main-> ", 9);
        n += 9;
    }
    const char *src = tail(as.srcfn, sizeof as.srcfn, &len);
    for (size_t i = 0; i < len && n < 264; i++)
        out[n++] = src[i];
    return n;
}

// The page header; a form feed ends the page before, and page 1 carries the date.
static void header() {
    char buf[2 + 6 + 264 + 10 + 12 + 15 + 24 + 2], *p = buf;
    if (as.lpage != 1) {
        *p++ = '\n';
        *p++ = '\f';
    }
    std::memcpy(p, "file: ", 6);
    p += 6;
    p += filepart(p);
    std::memcpy(p, "    page: ", 10);
    p = putdec(p + 10, as.lpage, 3);
    if (as.lpage == 1) {
        char date[25];
        datetext(date);
        std::memset(p, ' ', 15);
        size_t n = strnlen(date, 24);
        std::memcpy(p + 15, date, n);
        p += 15 + n;
        *p++ = '\n';
    }
    *p++ = '\n';
    put(buf, size_t(p - buf));
}

int begpage() {
    if (as.lline < pagelines) return 0;
    as.lline = 2;
    as.lpage = int16_t(uint16_t(as.lpage) + 1);
    header();
    return 1;
}

// Columns 1 to 11 are the same for a source line and its continuation lines.
void begline() {
    if (!listing()) return;
    begpage();
    char buf[12];
    itou(as.lin, buf, 6);
    itox(as.loc, buf + 5, 6);
    buf[10] = ' ';
    put(buf, 11);
    as.ccnt = 0;
    as.lline = int16_t(uint16_t(as.lline) + 1);
}

// An item is never split: when it does not fit, the line ends and a continuation follows.
void listcode(int sz, const char *suff) {
    static const char hex[] = "0123456789ABCDEF";
    if (!listing()) return;
    if (sz < 0) sz = 0;
    if (sz > 4) sz = 4;
    size_t ls = std::strlen(suff);
    int n = 2 * sz + int(ls);
    if (as.ccnt + n > codewidth) {
        endline();
        begline();
    }
    char buf[8];
    uint32_t v = uint32_t(as.field);
    for (int k = 0; k < sz; k++, v >>= 8) {
        buf[2 * k] = hex[v >> 4 & 15];
        buf[2 * k + 1] = hex[v & 15];
    }
    put(buf, size_t(2 * sz));
    put(suff, ls);
    as.ccnt = int16_t(uint16_t(as.ccnt) + uint16_t(n));
}

// The source text with its tabs expanded; columns count from the start of the text.
static size_t expand(char *out) {
    size_t n = 0, col = 0;
    for (size_t i = 0; i < sizeof as.line && as.line[i]; i++) {
        char c = as.line[i];
        if (c == '\t') {
            do
                out[n++] = ' ';
            while (++col % tabstop);
            continue;
        }
        out[n++] = c;
        col++;
        if (c == '\n') return n;
    }
    out[n++] = '\n';
    return n;
}

// A continuation line has no source text: it ends right after its last item.
void endline() {
    if (!listing()) return;
    if (as.part1) {
        put("\n", 1);
        return;
    }
    as.part1 = 1;
    char buf[codewidth + tabstop * sizeof as.line + 1];
    size_t n = 0;
    for (int c = as.ccnt < 0 ? 0 : as.ccnt; c < codewidth; c++)
        buf[n++] = ' ';
    n += expand(buf + n);
    put(buf, n);
}

// The messages in the order they are printed, each with its bit.
static const struct {
    int bit;
    const char *msg;
} msgs[] = {
    {0x002, "! Bad Number  "          },
    {0x004, "! Bad Expression  "      },
    {0x008, "! Bad Label  "           },
    {0x010, "! Bad Operation  "       },
    {0x020, "! Redundant Definition  "},
    {0x040, "! Bad Symbol  "          },
    {0x080, "! Relocation Error  "    },
    {0x100, "! Undefined Symbol  "    },
    {0x200, "! Bad parameter  "       },
    {0x400, "! Range Error  "         },
    {0x800, "! Division by Zero  "    },
};

// A bit set twice is reported once, so a setter only ORs.
static void seterr(int bit) { as.lerr = int16_t(uint16_t(as.lerr) | uint16_t(bit)); }

void numerr() { seterr(0x002); }
void experr() { seterr(0x004); }
void laberr() { seterr(0x008); }
void oprerr() { seterr(0x010); }
void rederr() { seterr(0x020); }
void symerr() { seterr(0x040); }
void relerr() { seterr(0x080); }
void underr() { seterr(0x100); }
void parerr() { seterr(0x200); }
void rngerr() { seterr(0x400); }
void diverr() { seterr(0x800); }

// The file and line a console report names: the file the line was read from. The INCLUDE
// line itself is reported after the include is open (lin is 0 then), so it is traced back
// to the file and line it was written in.
static const char *where(int32_t *line, size_t *len) {
    int d = as.include > 10 ? 10 : as.include;
    *line = as.lin;
    if (d > 0 && as.lin == 0) *line = as.inc_lin[--d];
    if (d == 0) {
        *len = strnlen(as.srcfn, sizeof as.srcfn);
        return as.srcfn;
    }
    *len = strnlen(as.inc_name[d - 1], sizeof as.inc_name[0]);
    return as.inc_name[d - 1];
}

// Without a listing the report stands alone, so it says where the line is and shows it.
static void console() {
    int32_t line;
    size_t n;
    const char *name = where(&line, &n);
    char buf[sizeof as.inc_name[0] + 16];
    std::memcpy(buf, name, n);
    char *p = buf + n;
    *p++ = '(';
    p = putdec(p, line, 0);
    *p++ = ')';
    *p++ = ':';
    *p++ = ' ';
    put(buf, size_t(p - buf));
}

void gripe() {
    if (as.lerr == 0) return;
    if (!as.list) console();
    for (const auto &m : msgs)
        if (as.lerr & m.bit) std::fputs(m.msg, as.stdlst);
    if (!as.list) {
        put("-> ", 3);
        put(as.line, strnlen(as.line, sizeof as.line));
    }
    put("\r\n", 2);
    as.err = 1;
}
