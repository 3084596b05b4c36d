// Warnings: what the language accepts in silence and is almost always a mistake, reported
// only for the classes that -W asks for. A warning goes where the line's errors go, after
// them, and changes no output and no exit status unless -W error asks it to.
#include "base/hints.h"
#include "base/text.h"
#include "listing/listing.h"
#include "state/state.h"

#include <cstdio>
#include <cstring>
#include <string>

// ORDER: as the manual lists them.
static const struct {
    uint32_t cls;
    const char *name;
} classes[] = {
    {WarnTruncate, "truncate"},
    {WarnOperands, "operands"},
    {WarnLabel,    "label"   },
    {WarnEscape,   "escape"  },
    {WarnString,   "string"  },
    {WarnDollar,   "dollar"  },
    {WarnMacro,    "macro"   },
    {WarnLine,     "line"    },
    {WarnProfile,  "profile" },
    {WarnIfdef,    "ifdef"   },
    {WarnUnused,   "unused"  },
    {WarnShadow,   "shadow"  },
    {WarnName,     "name"    },
};

static const char *classname(uint32_t cls) {
    for (const auto &c : classes)
        if (c.cls == cls) return c.name;
    return "";
}

// The classes a word names: a class, or all; 0 for none.
static uint32_t classof(const std::string &word) {
    if (word == "all") return WarnAll;
    for (const auto &c : classes)
        if (word == c.name) return c.cls;
    return 0;
}

static std::string lower(const std::string &s) {
    std::string o(s);
    for (char &c : o)
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    return o;
}

KELM_COLD int warnlist(const char *list, std::string *bad) {
    std::string s(list);
    size_t at = 0;
    for (;;) {
        const size_t comma = s.find(',', at);
        const std::string word =
            lower(s.substr(at, comma == std::string::npos ? comma : comma - at));
        uint32_t cls;
        if (word == "error") {
            // as compilers do: error alone asks for no class
            as.opt.werror = WarnAll;
        } else if (word.compare(0, 6, "error=") == 0 && (cls = classof(word.substr(6))) != 0) {
            as.opt.warn |= cls;
            as.opt.werror |= cls;
        } else if (word.compare(0, 3, "no-") == 0 && (cls = classof(word.substr(3))) != 0) {
            as.opt.warn &= ~cls;
        } else if ((cls = classof(word)) != 0) {
            as.opt.warn |= cls;
        } else {
            *bad = s.substr(at, comma == std::string::npos ? comma : comma - at);
            return 0;
        }
        if (comma == std::string::npos) return 1;
        at = comma + 1;
    }
}

// The classes that a comment of the line under way silences: "kelm: no-warn" behind the
// ";" that starts it, then class names separated by commas; the list ends at the first
// character that is neither.
static uint32_t silenced() {
    static const char mark[] = "kelm: no-warn";
    const char *line = as.line;
    const char *semi =
        static_cast<const char *>(std::memchr(line, ';', strnlen(line, sizeof as.line)));
    if (!semi) return 0;
    const char *p = std::strstr(semi, mark);
    if (!p) return 0;
    p += sizeof mark - 1;
    uint32_t off = 0;
    for (;;) {
        while (*p == ' ' || *p == '\t')
            p++;
        const char *w = p;
        while ((*p >= 'a' && *p <= 'z') || (*p >= 'A' && *p <= 'Z') || *p == '-')
            p++;
        off |= classof(lower(std::string(w, p)));
        while (*p == ' ' || *p == '\t')
            p++;
        if (*p != ',') return off;
        p++;
    }
}

KELM_COLD uint32_t warnquiet() { return silenced(); }

KELM_COLD void warn(uint32_t cls, const std::string &text) {
    if (!(as.opt.warn & cls) || as.pass != 2 || (silenced() & cls)) return;
    for (const WarnItem &w : as.warn.items)
        if (w.cls == cls && w.text == text) return;
    as.warn.items.push_back({cls, text});
}

// A warning that fails the run does so as an error does: no image, the object file kept.
static void verdict(uint32_t cls) {
    if (as.opt.werror & cls) as.err = 1;
}

// The text as every form ends it: what the warning says and the switch that asked for it.
static std::string tagged(const WarnItem &w) { return w.text + " [-W " + classname(w.cls) + "]"; }

// One warning in the console's form, at file path, physical line n; the program's own
// when there is no file.
static void plain(const std::string *path, int32_t n, const std::string &text) {
    conflush();
    if (path)
        std::fprintf(stderr, "%s(%ld): warning: %s\n", path->c_str(), long(n), text.c_str());
    else
        std::fprintf(stderr, "kelm: warning: %s\n", text.c_str());
}

// One line of the listing that no source line or error line can look like.
// A warning that no line of its own precedes names its place in where.
static void listed(const std::string &where, const std::string &text) {
    begpage();
    const std::string l = "? " + where + "warning: " + text + "\n";
    lstwrite(l.data(), l.size());
    as.lline = int16_t(uint16_t(as.lline) + 1);
}

KELM_COLD void warnline() {
    if (as.warn.items.empty()) return;
    for (const WarnItem &w : as.warn.items) {
        const std::string text = tagged(w);
        const std::string *path = nullptr;
        int32_t line = 0, col = 0;
        if (as.opt.editor)
            edline("warning", text.c_str());
        else if (as.list)
            listed("", text);
        else if (edplace(&path, &line, &col))
            plain(path, line, text);
        else
            plain(nullptr, 0, text);
        verdict(w.cls);
    }
    as.warn.items.clear();
    if (as.opt.editor) ednotes();
}

KELM_COLD void warnat(uint32_t cls, const std::string &path, int32_t line, int32_t col,
                      const std::string &text) {
    if (!(as.opt.warn & cls)) return;
    const std::string t = tagged({cls, text});
    if (as.opt.editor) {
        conflush();
        std::fprintf(stderr, "%s:%ld:%ld: warning: %s\n", path.c_str(), long(line), long(col),
                     t.c_str());
    } else if (as.list) {
        listed(path + "(" + std::to_string(line) + "): ", t);
    } else {
        plain(&path, line, t);
    }
    verdict(cls);
}
