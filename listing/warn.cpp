// Warnings: what the language accepts in silence and is almost always a mistake, reported
// only for the classes that -W asks for. A warning goes where the line's errors go, after
// them, and changes no output and no exit status unless -W error asks it to.
#include "base/hints.h"
#include "base/text.h"
#include "diag/diag.h"
#include "listing/listing.h"
#include "platform/platform.h"
#include "profile/profile.h"
#include "state/state.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace kelm {

// A warning that fails the run does so as an error does: no image, the object file kept.
static void verdict(uint32_t cls) {
    if (as.opt.werror & cls) as.err = 1;
}

// The text as every form ends it: what the warning says and the switch that asked for it.
static std::string tagged(const WarnItem &w) { return w.text + " [-W " + warnclass(w.cls) + "]"; }

// One warning in the console's form, at file path, physical line n; the program's own
// when there is no file.
static void plain(const std::string *path, int32_t n, const std::string &text) {
    conflush();
    if (path)
        std::fprintf(as.con.err, "%s(%ld): warning: %s\n", path->c_str(), long(n), text.c_str());
    else
        std::fprintf(as.con.err, "kelm: warning: %s\n", text.c_str());
}

// One line of the listing that no source line or error line can look like.
// A warning that no line of its own precedes names its place in where.
static void listed(const std::string &where, const std::string &text) {
    begpage();
    const std::string l = "? " + where + "warning: " + text + "\n";
    lstwrite(l.data(), l.size());
    as.lline = int16_t(uint16_t(as.lline) + 1);
}

// The record of a warning of class cls saying text: at the line under way, or at the place
// of a line long past (path, line, col).
static Diagrec record(uint32_t cls, const std::string &text, const std::string *path = nullptr,
                      int32_t line = 0, int32_t col = 0) {
    Diagrec r = path ? Diagrec() : edat(Diagrec::Warning, true);
    if (path) {
        r.kind = Diagrec::Warning;
        r.file = path->c_str();
        r.line = line;
        r.col = col;
    }
    r.name = warnclass(cls);
    r.code = diagbit(cls);
    r.text = text.c_str();
    return r;
}

KELM_COLD void warnline() {
    if (as.warn.items.empty()) return;
    const bool records = as.opt.editor || as.opt.records;
    for (const WarnItem &w : as.warn.items) {
        const std::string text = tagged(w);
        const std::string *path = nullptr;
        int32_t line = 0, col = 0;
        // with -E the record is all the console gets
        if (records) edsend(record(w.cls, text));
        if (!as.opt.editor) {
            if (as.list)
                listed("", text);
            else if (edplace(&path, &line, &col))
                plain(path, line, text);
            else
                plain(nullptr, 0, text);
        }
        verdict(w.cls);
    }
    as.warn.items.clear();
    if (records) ednotes();
}

KELM_COLD void warnat(uint32_t cls, const std::string &path, int32_t line, int32_t col,
                      const std::string &text) {
    if (!(as.opt.warn & cls)) return;
    const std::string t = tagged({cls, text});
    if (as.opt.editor || as.opt.records) edsend(record(cls, t, &path, line, col));
    if (!as.opt.editor) {
        if (as.list)
            listed(path + "(" + std::to_string(line) + "): ", t);
        else
            plain(&path, line, t);
    }
    verdict(cls);
}

KELM_COLD void prowarn(const std::string &path) {
    FILE *f = fsopen(path.c_str(), "r");
    if (!f) return;
    Proscan ps;
    scanpro(f, &ps);
    std::fclose(f);
    for (size_t k = 0; k < ps.diags.size(); k++)
        warnat(WarnProfile, path, ps.diagline[k], 1, ps.diags[k]);
}

}  // namespace kelm
