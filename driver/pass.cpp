// One pass over the source files: the line loop, the macro dispatch, the include stack.
#include "base/hooks.h"
#include "base/text.h"
#include "diag/diag.h"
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

namespace kelm {

// Resumes the suspended file on top of the include stack.
static void dopopinc();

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

// The progress line up to its line number depends on the source file and the pass alone, so
// it is made once (as.loop.head) for each file that dopass opens; the line number stands in
// the same buffer behind it, as putdec writes it in 5 columns. The next line's number is
// mostly one more, so its digits are counted up where they stand rather than written anew.
static void makehead() {
    size_t len = std::strlen(as.srcfn);
    const char *name = as.srcfn + (len > 12 ? len - 12 : 0);
    if (const char *bs = std::strrchr(name, '\\')) name = bs + 1;
    char *p = as.loop.head;
    std::memcpy(p, "compiling ", 10);
    p = putfit(p + 10, name, 12);
    std::memcpy(p, ", Pass:", 7);
    p = putdec(p + 7, as.pass, 1);
    std::memcpy(p, " line:", 6);
    as.loop.headlen = size_t(p + 6 - as.loop.head);
    as.loop.shown = -1;  // the number is to be written behind the new head
}

// Counts the number behind the head up by one; false when it would outgrow its columns.
// The head ends in ':', which stops the carry.
static bool countup() {
    char *const h = as.loop.head;
    size_t i = as.loop.numend;
    while (h[--i] == '9')
        h[i] = '0';
    if (h[i] >= '0' && h[i] <= '8')
        h[i]++;
    else if (h[i] == ' ')
        h[i] = '1';
    else
        return false;
    return true;
}

// Sets the line number behind the head to n.
static void setlin(int32_t n) {
    if (as.loop.shown >= 0 && as.loop.shown < INT32_MAX && n == as.loop.shown + 1 && countup()) {
        as.loop.shown = n;
        return;
    }
    char *const field = as.loop.head + as.loop.headlen;
    as.loop.numend = size_t(putdec(field, n, 5) - as.loop.head);
    as.loop.shown = n < 0 ? -1 : n;
}

// The progress line: overwritten in place by the next one, so it ends in a bare CR.
// It is written for every line of both passes, so it is put together from parts made
// ahead, copied whole.
static void progress() {
    if (!as.counter) return;
    if (as.loop.headlen == 0) makehead();
    setlin(as.lin);
    char buf[sizeof as.loop.head + 15 + 30 + 1];
    // made in place in the console's buffer when it has room for the longest line; a
    // terminal gets only some of the lines, which the console decides
    char *const at = as.con.term ? nullptr : putroom(as.con.out, sizeof buf), *p = at ? at : buf;
    char *const start = p;
    std::memcpy(p, as.loop.head, sizeof as.loop.head);
    p += as.loop.numend;
    if (as.include > 0) {
        std::memcpy(p, " include file: ", 15);
        p = putfit(p + 15, as.inc_fn, 12);
    } else {
        std::memset(p, ' ', 30);
        p += 30;
    }
    *p++ = '\r';
    if (at)
        putdone(as.con.out, p);
    else if (as.con.term)
        // the clock is read every 16 lines, some microseconds apart: far finer than the spacing
        conprogress(start, size_t(p - start), ++as.con.count & 15 ? as.con.lastms : monotonicms());
    else
        putbytes(as.con.out, start, size_t(p - start));
}

// A macro call starts an expansion: its body lines are reported at the call line.
static void callsite() {
    // only the editor's reports and the warnings name the call line of an expansion's lines
    if (!as.opt.places) return;
    SourceState &s = as.src;
    s.callpath = s.rdpath;
    s.callphys = s.rdphys;
    s.opcol = int32_t(skip(2, as.lp) - as.line);
    s.callcol = s.rdcol0 + stmtcol(s.opcol);
    s.callname = std::string(as.mac.called);
    s.bodyline = 0;
}

// What the line is to the macro processor: the field behind a first-column name, else the
// first field. *first is where the scan of the first-column name stopped.
static MacOp lineop(char **first) {
    *first = as.lp = getsym(as.line, 0);
    MacOp op = fieldop();
    if (op == MacOp::None && as.gotnam) {
        as.lp = skip(1, as.line);
        op = fieldop();
    }
    return op;
}

// A line of a branch not taken: the expansion still ends at its ENDM, and only the
// conditional words are looked at.
static void skipped() {
    char *first;
    if (as.expmode && lineop(&first) == MacOp::Endm) {
        as.expmode = 0;
        condexpanded();
        return;
    }
    skipline();
}

// Step 7 of a line: the macro processor decides first, an ordinary line is assembled.
static void dispatch() {
    if (!as.defmode && condskipping()) {
        skipped();
        return;
    }
    char *first;
    const MacOp op = lineop(&first);
    if (as.defmode) {
        if (op == MacOp::Endm) as.defmode = 0;
        if (as.pass == 1) putmac();
    } else if (op == MacOp::Call) {
        as.expmode = 1;
        condexpand();
        callsite();
        putparm();
        dolabel();
        if (as.opt.warn & WarnLabel) callnote();
    } else if (op == MacOp::Macro) {
        as.defmode = 1;
        newmac();
    } else if (op == MacOp::Endm) {
        if (as.expmode) condexpanded();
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

// The file and line that a report of the line names: the file it was read from. Noted when
// the line begins, since an INCLUDE on it moves the include stack before it is reported.
static void whereread() {
    as.rdname = as.include > 0 ? as.inc_name[as.include - 1] : as.srcfn;
    as.rdlin = as.lin;
}

// Handles the line just read, then the body lines of an expansion it started.
static void doline() {
    for (;;) {
        poll(1);
        as.dtl.serial++;
        as.lin = int32_t(uint32_t(as.lin) + 1);
        whereread();
        as.src.opcol = -1;
        as.lerr = 0;
        progress();
        as.part1 = 0;
        begline();
        dispatch();
        endline();
        if (as.pass == 2) {
            gripe();
            if (as.opt.warn) warnline();
        }
        if (!as.expmode) return;
        getmac();
        as.src.bodyline++;
        as.src.inbody = 1;
    }
}

// Notes the physical place of the piece just read in its file: a line longer than a piece
// goes on in the next one, whose columns follow on.
static void placepiece(int n) {
    // only the editor's reports and the warnings name a line's file and physical place
    if (!as.opt.places) return;
    SourceState &s = as.src;
    const int d = as.include;
    s.rdpath = &s.path[d];
    s.rdphys = s.phys[d];
    s.rdcol0 = s.col0[d];
    s.inbody = 0;
    if (n > 0 && as.line[n - 1] == '\n') {
        s.phys[d]++;
        s.col0[d] = 0;
    } else {
        s.col0[d] += int32_t(n);
    }
}

// Reads srcfd to its END; an INCLUDE on the way switches srcfd under it.
static void readfile() {
    as.eom = 0;
    while (!as.eom) {
        const int n = textpiece(as.line, sizeof as.line, as.srcfd);
        if (n < 0) {
            // the END that is missing would have stood on the line after the last
            SourceState &s = as.src;
            s.rdpath = &s.path[as.include];
            s.rdphys = s.phys[as.include];
            s.rdcol0 = 0;
            s.opcol = -1;
            s.inbody = 0;
            // an END in a branch not taken is not taken: the block never ended
            if (condopen()) error("! Missing ENDIF in source file");
            error("! Missing END in source file");
        }
        placepiece(n);
        // the next line's names are in the stream's buffer already: their slots are fetched
        // while this line is assembled
        {
            const char *ahead;
            const size_t left = textahead(as.srcfd, &ahead);
            if (left) stahead(ahead, left);
        }
        // the rest of a line that fills the buffer is read as a line of its own
        if ((as.opt.warn & WarnLine) && n == int(sizeof as.line) - 1 && as.line[n - 1] != '\n')
            warn(WarnLine, "the line is longer than 254 characters: the rest is read as a line "
                           "of its own");
        doline();
        as.src.rdpath = nullptr;
    }
}

// -D: each name defined as by an EQU before the first source, in both passes.
static void defines() {
    for (const auto &d : as.opt.defines)
        dodefine(d.first.c_str(), d.second);
}

// Opens source argument srcfn for a pass: the file of depth 0 of the include stack.
static void opensource() {
    as.srcfd = openin(as.srcfn, "r", &as.src.path[0]);
    if (!as.srcfd) cant(as.srcfn);
    as.src.phys[0] = 1;
    as.src.col0[0] = 0;
}

void dopass(int argc, char **argv) {
    as.loc = 0;
    as.lin = 0;
    as.lpage = 0;
    as.mlnext = 0;
    as.lline = 100;
    as.loop.endmet = 0;
    condpass();
    defines();
    for (int n = 1; getarg(n, as.srcfn, 128, argc, argv) != -1; n++) {
        if (as.srcfn[0] == '-') {
            // the value of a switch may stand in the next argument: it is no source
            if (takesvalue(argv[n]) && !argv[n][2]) n++;
            continue;
        }
        if (extend(as.srcfn, ".ASM", ".OBJ") == 1) continue;
        as.loop.headlen = 0;
        opensource();
        for (;;) {
            readfile();
            as.srcfd.close();
            if (as.include == 0) break;
            dopopinc();
        }
    }
    // the last progress line of the pass is the one a terminal is left showing
    conflush();
}

static void dopopinc() {
    as.include--;
    as.srcfd = as.inc_fd[as.include].release();
    as.lin = as.inc_lin[as.include];
}

}  // namespace kelm
