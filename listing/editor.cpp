// Reports in the form editors and build tools read: FILE:LINE:COL: error: TEXT on standard
// error, FILE being the file as it was opened and LINE its physical line, whatever macro
// expansions and earlier files did to the listing's line count. Each is made as a record
// first (diag/record.h), which a caller of the library takes whether or not -E was given.
#include "base/text.h"
#include "diag/diag.h"
#include "listing/listing.h"
#include "state/state.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace kelm {

int32_t stmtcol(int32_t at) {
    const char *s = as.line;
    const int32_t len = int32_t(strnlen(s, sizeof as.line));
    if (at >= 0 && at < len && !atend((unsigned char)s[at])) return at + 1;
    int32_t p = 0;
    while (p < len && isblank_((unsigned char)s[p]))
        p++;
    return p + 1;
}

bool edplace(const std::string **path, int32_t *line, int32_t *col) {
    const SourceState &s = as.src;
    if (!s.rdpath) return false;
    if (s.inbody) {
        *path = s.callpath;
        *line = s.callphys;
        *col = s.callcol;
        return *path != nullptr;
    }
    *path = s.rdpath;
    *line = s.rdphys;
    *col = s.rdcol0 + stmtcol(s.opcol);
    return true;
}

// The text of a line without its line end.
static std::string bodytext() {
    std::string t(as.line, strnlen(as.line, sizeof as.line));
    while (!t.empty() && (t.back() == '\n' || t.back() == '\r'))
        t.pop_back();
    return t;
}

Diagrec edat(Diagrec::Kind kind, bool withcol) {
    Diagrec r;
    r.kind = kind;
    const std::string *path;
    int32_t line, col;
    if (edplace(&path, &line, &col)) {
        r.file = path->c_str();
        r.line = line;
        r.col = withcol ? col : 0;
    }
    const SourceState &s = as.src;
    if (s.inbody && s.callpath) {
        r.macro = s.callname.c_str();
        r.bodyline = s.bodyline;
        r.body = bodytext();
    }
    return r;
}

void edsend(const Diagrec &r) {
    diagkeep(r);
    if (!as.opt.editor) return;
    conflush();
    const std::string l = diagline(r);
    std::fputs(l.c_str(), as.con.err);
}

// A note at the place of the line under way.
static void ednote(const char *text) {
    Diagrec r = edat(Diagrec::Note, true);
    r.text = text;
    edsend(r);
}

void ednotes() {
    const SourceState &s = as.src;
    if ((as.lerr & ErrOperation) && !aspro.found && !as.src.noted) {
        as.src.noted = 1;
        ednote("no instruction profile was found (INTER.PRO searched in the current directory "
               "and along PATH)");
    }
    if (s.inbody && s.callpath) {
        Diagrec r = edat(Diagrec::Note, false);
        r.file = s.callpath->c_str();
        r.line = s.callphys;
        r.text = "in expansion of macro " + r.macro + ", body line " + std::to_string(r.bodyline) +
                 ": " + r.body;
        edsend(r);
    }
}

void edfatal(const char *brief, int status) {
    Diagrec r = edat(Diagrec::Fatal, false);
    r.code = status;
    r.text = brief;
    edsend(r);
}

void edfail(const char *brief) {
    Diagrec r;
    r.name = r.text = brief;
    edsend(r);
}

}  // namespace kelm
