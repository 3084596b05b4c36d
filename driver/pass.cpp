// One pass over the source files: the line loop, the macro dispatch, the include stack.
#include "base/hooks.h"
#include "base/text.h"
#include "driver/driver.h"
#include "expr/expr.h"
#include "listing/listing.h"
#include "macros/macros.h"
#include "platform/platform.h"
#include "profile/profile.h"
#include "state/state.h"
#include "statements/statements.h"
#include "symbols/symbols.h"

#include <cstdint>
#include <cstring>

// Puts at most w characters of s right-aligned in w columns, as "%w.ws" would.
static char *putfit(char *out, const char *s, int w) {
    int n = 0;
    while (n < w && s[n])
        n++;
    for (int i = n; i < w; i++)
        *out++ = ' ';
    std::memcpy(out, s, size_t(n));
    return out + n;
}

// The line number last shown, as decimal text: the next line's number is mostly one more,
// so its text is counted up rather than converted anew. A cache of a pure function, it
// stays valid from one run to the next.
static int32_t shown = -1;  // the number in lintext, -1 when lintext holds none
static char lintext[12];    // its digits, the first one not 0 unless it is 0
static int linlen;          // the number of digits
static char linfield[16];   // the number as shown: right-aligned in at least 5 columns
static size_t linwidth;     // the columns of linfield in use

// Counts the text of shown up by one.
static void countup() {
    int i = linlen - 1;
    while (i >= 0 && lintext[i] == '9')
        lintext[i--] = '0';
    if (i >= 0) {
        lintext[i]++;
        return;
    }
    for (int k = linlen++; k > 0; k--)
        lintext[k] = lintext[k - 1];
    lintext[0] = '1';
}

// Sets linfield to n, as putdec writes it in 5 columns.
static void setlin(int32_t n) {
    if (n < 0) {
        shown = -1;
        linwidth = size_t(putdec(linfield, n, 5) - linfield);
        return;
    }
    if (shown >= 0 && shown < INT32_MAX && n == shown + 1)
        countup();
    else if (n != shown)
        linlen = int(putdec(lintext, n, 0) - lintext);
    shown = n;
    size_t pad = linlen < 5 ? size_t(5 - linlen) : 0;
    for (size_t i = 0; i < pad; i++)
        linfield[i] = ' ';
    for (int i = 0; i < linlen; i++)
        linfield[pad + size_t(i)] = lintext[i];
    linwidth = pad + size_t(linlen);
}

// The progress line up to its line number depends on the source file and the pass alone, so
// it is made once for each file that dopass opens.
static char head[48];   // "compiling ", the file name, ", Pass:", the pass, " line:"
static size_t headlen;  // the characters of head in use; 0 when it is to be made

static void makehead() {
    size_t len = std::strlen(as.srcfn);
    const char *name = as.srcfn + (len > 12 ? len - 12 : 0);
    if (const char *bs = std::strrchr(name, '\\')) name = bs + 1;
    char *p = head;
    std::memcpy(p, "compiling ", 10);
    p = putfit(p + 10, name, 12);
    std::memcpy(p, ", Pass:", 7);
    p = putdec(p + 7, as.pass, 1);
    std::memcpy(p, " line:", 6);
    headlen = size_t(p + 6 - head);
}

// The progress line: overwritten in place by the next one, so it ends in a bare CR.
// It is written for every line of both passes, so it is put together from parts made
// ahead, copied whole.
static void progress() {
    if (!as.counter) return;
    if (headlen == 0) makehead();
    setlin(as.lin);
    char buf[sizeof head + sizeof linfield + 15 + 30 + 1];
    // made in place in the console's buffer when it has room for the longest line
    char *const at = putroom(stdout, sizeof buf), *p = at ? at : buf;
    char *const start = p;
    std::memcpy(p, head, sizeof head);
    p += headlen;
    std::memcpy(p, linfield, sizeof linfield);
    p += linwidth;
    if (as.include > 0) {
        std::memcpy(p, " include file: ", 15);
        p = putfit(p + 15, as.inc_fn, 12);
    } else {
        std::memset(p, ' ', 30);
        p += 30;
    }
    *p++ = '\r';
    if (at)
        putdone(stdout, p);
    else
        putbytes(stdout, start, size_t(p - start));
}

// Step 7 of a line: the macro processor decides first, an ordinary line is assembled.
static void dispatch() {
    char *first = as.lp = getsym(as.line, 0);
    MacOp op = macop();
    if (op == MacOp::None && as.gotnam) {
        as.lp = skip(1, as.line);
        op = macop();
    }
    if (as.defmode) {
        if (op == MacOp::Endm) as.defmode = 0;
        if (as.pass == 1) putmac();
    } else if (op == MacOp::Call) {
        as.expmode = 1;
        putparm();
        dolabel();
    } else if (op == MacOp::Macro) {
        as.defmode = 1;
        newmac();
    } else if (op == MacOp::Endm) {
        as.expmode = 0;
    } else if (as.expmode) {
        replace();
        dolabel();
        if (!domach()) doasm();
    } else {
        labelafter(first);
        if (!domach()) doasm();
    }
}

// Handles the line just read, then the body lines of an expansion it started.
static void doline() {
    for (;;) {
        poll(1);
        as.lin = int32_t(uint32_t(as.lin) + 1);
        as.lerr = 0;
        progress();
        as.part1 = 0;
        begline();
        dispatch();
        endline();
        if (as.pass == 2) gripe();
        if (!as.expmode) return;
        getmac();
    }
}

// Reads srcfd to its END; an INCLUDE on the way switches srcfd under it.
static void readfile() {
    as.eom = 0;
    while (!as.eom) {
        if (!textgets(as.line, sizeof as.line, as.srcfd)) error("! Missing END in source file");
        doline();
    }
}

void dopass(int argc, char **argv) {
    as.loc = 0;
    as.lin = 0;
    as.lpage = 0;
    as.mlnext = 0;
    as.lline = 100;
    as.endmet = 0;
    for (int n = 1; getarg(n, as.srcfn, 128, argc, argv) != -1; n++) {
        if (as.srcfn[0] == '-') continue;
        if (extend(as.srcfn, ".ASM", ".OBJ") == 1) continue;
        headlen = 0;
        as.srcfd = openin(as.srcfn, "r");
        if (!as.srcfd) cant(as.srcfn);
        for (;;) {
            readfile();
            std::fclose(as.srcfd);
            as.srcfd = nullptr;
            if (as.include == 0) break;
            dopopinc();
        }
    }
}

void incname() {
    size_t i = 0;
    for (const char *p = as.lp; i < sizeof as.inc_fn - 1; p++) {
        unsigned char c = (unsigned char)*p;
        if (c < 33 || c > 126 || c == ';') break;
        as.inc_fn[i++] = char(c);
    }
    as.inc_fn[i] = 0;
}

void doinc() {
    incname();
    if (as.include == 10)
        fatalf(7, "\n%s(%d):! To much include file\n%s(%d):! %s can't be open\n", as.srcfn,
               int(as.lin), as.srcfn, int(as.lin), as.inc_fn);
    as.inc_lin[as.include] = as.lin;
    as.inc_fd[as.include] = as.srcfd;
    std::strcpy(as.inc_name[as.include], as.inc_fn);
    as.include++;
    as.srcfd = openin(as.inc_fn, "r");
    if (!as.srcfd)
        fatalf(7, "\n%s(%d): ! Can't open include file %s\n", as.srcfn, int(as.lin), as.inc_fn);
    as.lin = 0;
}

void dopopinc() {
    as.include--;
    as.srcfd = as.inc_fd[as.include];
    as.lin = as.inc_lin[as.include];
}
