// Reports in the form editors and build tools read: FILE:LINE:COL: error: TEXT on standard
// error, FILE being the file as it was opened and LINE its physical line, whatever macro
// expansions and earlier files did to the listing's line count.
#include "base/text.h"
#include "listing/listing.h"
#include "state/state.h"

#include <cstdio>
#include <cstring>
#include <string>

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

// One line for an editor at the place of the line under way, with its column or without;
// the program's own line when no line is under way.
static void edput(const char *kind, const char *text, bool withcol) {
    conflush();
    const std::string *path;
    int32_t line, col;
    if (!edplace(&path, &line, &col))
        std::fprintf(as.con.err, "kelm: %s: %s\n", kind, text);
    else if (withcol)
        std::fprintf(as.con.err, "%s:%ld:%ld: %s: %s\n", path->c_str(), long(line), long(col), kind,
                     text);
    else
        std::fprintf(as.con.err, "%s:%ld: %s: %s\n", path->c_str(), long(line), kind, text);
}

void edline(const char *kind, const char *text) { edput(kind, text, true); }

void ednotes() {
    const SourceState &s = as.src;
    if ((as.lerr & ErrOperation) && !aspro.found && !as.src.noted) {
        as.src.noted = 1;
        edline("note", "no instruction profile was found (INTER.PRO searched in the current "
                       "directory and along PATH)");
    }
    if (s.inbody && s.callpath)
        std::fprintf(as.con.err, "%s:%ld: note: in expansion of macro %s, body line %ld: %s\n",
                     s.callpath->c_str(), long(s.callphys), s.callname.c_str(), long(s.bodyline),
                     bodytext().c_str());
}

void edfatal(const char *brief) { edput("fatal", brief, false); }

void edfail(const char *brief) {
    conflush();
    std::fprintf(as.con.err, "kelm: error: %s\n", brief);
}
