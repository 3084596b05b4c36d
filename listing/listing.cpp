// Listing lines and pages, and the error word of each line with its report.
#include "listing/listing.h"

#include "base/hints.h"
#include "base/text.h"
#include "platform/platform.h"
#include "state/state.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace kelm {

enum { pagelines = 58, codewidth = 16, tabstop = 8 };

// The listing exists only in pass 2 and only with -L.
static int listing() { return as.pass == 2 && as.list; }

// The listing lines written so far and not yet handed to stdlst (as.lst) go out in large
// pieces rather than in one write per line. Whatever else writes to stdlst, or reads the
// file, writes them out first.

// The listing file is done with once a write to it failed: the console is told, once, and
// nothing more is tried, so that the file ends where the fault was (on a disk that fills and
// frees again, later text would land behind a gap). The stream itself drops the bytes of the
// write that failed.
static void lstfault() {
    if (as.lstbad) return;
    as.lstbad = 1;
    if (as.opt.editor || as.opt.records) edfail("Write Error in Listing File");
    if (as.opt.editor) return;
    conflush();
    std::fputs("\n\a! Write Error in Listing File\n", as.con.err);
}

// Only the listing file counts: the console's faults are not the listing's.
static int islisting(FILE *f) { return as.list && f && f != as.con.out; }

// Writes n bytes at s to f, unless f is a listing file that failed.
static void emit(FILE *f, const char *s, size_t n) {
    if (as.lstbad && islisting(f)) return;
    if (f == as.con.out) conflush();
    putbytes(f, s, n);
    if (std::ferror(f) && islisting(f)) lstfault();
}

KELM_NOINLINE void lstflush() {
    if (as.lst.nheld == 0) return;
    size_t n = as.lst.nheld;
    as.lst.nheld = 0;
    emit(as.lst.heldfor, as.lst.held, n);
}

// Writes at once, behind the lines held so far.
static void put(const char *s, size_t n) {
    lstflush();
    emit(as.stdlst, s, n);
}

void lstput(const char *s) { put(s, std::strlen(s)); }

void lstfail(const char *msg, const char *brief) {
    if (as.opt.editor || as.opt.records) edfail(brief);
    if (!as.opt.editor || islisting(as.stdlst)) lstput(msg);
}

void lstsync() {
    lstflush();
    if (islisting(as.stdlst)) cutout(as.stdlst);
}

int lstclose() {
    lstflush();
    FILE *f = as.stdlst;
    if (!islisting(f)) return as.lstbad;
    // the last bytes leave the stream's buffer here, and the close may fail on its own
    if (!as.lstbad && (std::fflush(f) != 0 || std::ferror(f))) lstfault();
    if (as.stdlst.close() != 0) lstfault();
    as.stdlst = as.con.out;
    return as.lstbad;
}

// Room for n more bytes of the listing (n at most the size of the held block); the caller
// writes them there and adds what it wrote to as.lst.nheld.
static inline char *room(size_t n) {
    if (as.lst.nheld + n > sizeof as.lst.held || as.lst.heldfor != as.stdlst) lstflush();
    as.lst.heldfor = as.stdlst;
    return as.lst.held + as.lst.nheld;
}

void lstwrite(const char *s, size_t n) {
    while (n > 0) {
        size_t k = n < sizeof as.lst.held ? n : sizeof as.lst.held;
        std::memcpy(room(k), s, k);
        as.lst.nheld += k;
        s += k;
        n -= k;
    }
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
    char *buf = room(2 + 6 + 264 + 10 + 12 + 15 + 24 + 2), *p = buf;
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
    as.lst.nheld += size_t(p - buf);
}

int begpage() {
    if (as.lline < pagelines) return 0;
    as.lline = 2;
    as.lpage = int16_t(uint16_t(as.lpage) + 1);
    header();
    return 1;
}

// Columns 1 to 5 of a line: the low 16 bits of the line number, as itou writes them in 5
// columns. A line's number is mostly the last one's or one more, so the columns are kept
// and counted up where they stand.
static void lincols(char *out) {
    const uint16_t n = uint16_t(as.lin);
    char *const c = as.lst.lincols;
    if (!as.lst.linset || n != as.lst.linshown) {
        int i = 4;
        if (as.lst.linset && n == uint16_t(as.lst.linshown + 1) && n != 0) {
            while (c[i] == '9')
                c[i--] = '0';
            // the number has five digits at most, so a carry always finds a blank or a digit
            c[i] = c[i] == ' ' ? '1' : char(c[i] + 1);
        } else {
            unsigned v = n;
            for (; i >= 0; i--, v /= 10)
                c[i] = v != 0 || i == 4 ? char('0' + v % 10) : ' ';
        }
        as.lst.linshown = n;
        as.lst.linset = true;
    }
    std::memcpy(out, c, 5);
}

// Columns 6 to 10: the low 16 bits of the location, as itox writes them in 5 columns (the
// first is always blank, 16 bits being four digits).
static void loccols(char *out) {
    static const char hex[] = "0123456789ABCDEF";
    unsigned v = uint16_t(as.loc);
    out[0] = ' ';
    for (int i = 4; i >= 1; i--, v >>= 4)
        out[i] = v != 0 || i == 4 ? hex[v & 15] : ' ';
}

// Columns 1 to 11 are the same for a source line and its continuation lines.
void begline() {
    if (!listing()) return;
    begpage();
    char *buf = room(11 + 1);
    lincols(buf);
    loccols(buf + 5);
    buf[10] = ' ';
    as.lst.nheld += 11;
    as.ccnt = 0;
    as.lline = int16_t(uint16_t(as.lline) + 1);
}

// An item is never split: when it does not fit, the line ends and a continuation follows.
// The mark suff has ls characters: the emitted items' marks are known here, so that every
// byte listed does not count them anew.
static void putcode(int32_t value, int sz, const char *suff, size_t ls) {
    static const char hex[] = "0123456789ABCDEF";
    if (!listing()) return;
    if (sz < 0) sz = 0;
    if (sz > 4) sz = 4;
    int n = 2 * sz + int(ls);
    if (as.ccnt + n > codewidth) {
        endline();
        begline();
    }
    char *buf = room(8 + 8);
    uint32_t v = uint32_t(value);
    for (int k = 0; k < sz; k++, v >>= 8) {
        buf[2 * k] = hex[v >> 4 & 15];
        buf[2 * k + 1] = hex[v & 15];
    }
    as.lst.nheld += size_t(2 * sz);
    // a mark is a character or three, copied as such
    if (ls <= 8) {
        for (size_t i = 0; i < ls; i++)
            buf[2 * sz + int(i)] = suff[i];
        as.lst.nheld += ls;
    } else {
        lstwrite(suff, ls);
    }
    as.ccnt = int16_t(uint16_t(as.ccnt) + uint16_t(n));
}

void listcode(int32_t value, int sz, const char *suff) {
    if (listing()) putcode(value, sz, suff, std::strlen(suff));
}

void lstemit(Emit kind, int32_t value, int32_t n) {
    switch (kind) {
    case Emit::Abs: putcode(value, n, " ", 1); break;
    case Emit::Rel: putcode(value, n, "' ", 2); break;
    case Emit::Zeros:
        // a block of millions of bytes is not walked through when nothing is listed
        if (!listing()) break;
        for (int32_t i = 0; i < n; i++)
            putcode(value, 1, " ", 1);
        break;
    }
}

// The source text with its tabs expanded; columns count from the start of the text, so a
// column is a character written. The text runs to its line end, which is written, or to
// its NUL; the pieces between tabs are copied whole.
static size_t expand(char *out) {
    const char *s = as.line;
    size_t len = strnlen(s, sizeof as.line);
    const char *nl = static_cast<const char *>(std::memchr(s, '\n', len));
    size_t end = nl ? size_t(nl - s) + 1 : len, n = 0;
    for (size_t i = 0; i < end;) {
        const char *tab = static_cast<const char *>(std::memchr(s + i, '\t', end - i));
        size_t piece = (tab ? size_t(tab - s) : end) - i;
        std::memcpy(out + n, s + i, piece);
        n += piece;
        i += piece;
        if (!tab) break;
        do
            out[n++] = ' ';
        while (n % tabstop);
        i++;
    }
    if (!nl) out[n++] = '\n';
    return n;
}

// A continuation line has no source text: it ends right after its last item.
void endline() {
    if (!listing()) return;
    if (as.part1) {
        lstwrite("\n", 1);
        return;
    }
    as.part1 = 1;
    // the code field is padded, then the text follows, in place behind what is held
    char *buf = room(codewidth + tabstop * sizeof as.line + 1);
    int used = as.ccnt < 0 ? 0 : as.ccnt;
    size_t n = used < codewidth ? size_t(codewidth - used) : 0;
    std::memset(buf, ' ', codewidth);
    n += expand(buf + n);
    as.lst.nheld += n;
}

// The messages in the order they are printed, each with its bit. ORDER: the order of the
// bits, lowest first.
static const struct {
    uint32_t bit;
    const char *msg;
} msgs[] = {
    {ErrNumber,    "! Bad Number  "            },
    {ErrExpr,      "! Bad Expression  "        },
    {ErrLabel,     "! Bad Label  "             },
    {ErrOperation, "! Bad Operation  "         },
    {ErrRedundant, "! Redundant Definition  "  },
    {ErrSymbol,    "! Bad Symbol  "            },
    {ErrReloc,     "! Relocation Error  "      },
    {ErrUndefined, "! Undefined Symbol  "      },
    {ErrParameter, "! Bad parameter  "         },
    {ErrRange,     "! Range Error  "           },
    {ErrDivision,  "! Division by Zero  "      },
    {ErrPhase,     "! Phase Error  "           },
    {ErrCondDepth, "! Conditional Too Deep  "  },
    {ErrCondAlone, "! Conditional Without IF  "},
    {ErrCondOrder, "! Conditional After ELSE  "},
    {ErrCondOpen,  "! Unclosed Conditional  "  },
};

// Without a listing the report stands alone, so it says where the line is and shows it: the
// file and line it was read from, as the pass loop noted them when the line began.
static void console() {
    const char *name = as.rdname ? as.rdname : "";
    size_t n = strnlen(name, sizeof as.inc_name[0]);
    char buf[sizeof as.inc_name[0] + 16];
    std::memcpy(buf, name, n);
    char *p = buf + n;
    *p++ = '(';
    p = putdec(p, as.rdlin, 0);
    *p++ = ')';
    *p++ = ':';
    *p++ = ' ';
    put(buf, size_t(p - buf));
}

// The line's messages for an editor and as records: each without its "! " and its trailing
// blanks.
static void edreport() {
    for (const auto &m : msgs) {
        if (!(as.lerr & m.bit)) continue;
        Diagrec r = edat(Diagrec::Error, true);
        r.text.assign(m.msg + 2);
        while (!r.text.empty() && r.text.back() == ' ')
            r.text.pop_back();
        r.name = r.text;
        r.code = diagbit(m.bit);
        edsend(r);
    }
    // the line's warnings come before its notes
    if (as.warn.items.empty()) ednotes();
}

void gripe() {
    if (as.lerr == 0) return;
    if (as.opt.editor || as.opt.records) edreport();
    // with -E and without a listing the reports are written in that form alone
    if (as.opt.editor && !as.list) {
        as.err = 1;
        return;
    }
    lstflush();
    if (!as.list) console();
    for (const auto &m : msgs)
        if (as.lerr & m.bit) put(m.msg, std::strlen(m.msg));
    if (!as.list) {
        put("-> ", 3);
        put(as.line, strnlen(as.line, sizeof as.line));
    }
    put("\r\n", 2);
    as.err = 1;
}

}  // namespace kelm
