// The warnings a line is noted for, and the vocabulary of their classes: what -W and the
// silencing comment read. The checks of every folder note a warning here as they set an
// error bit; the listing reports the line's warnings after its errors (listing/warn.cpp).
#include "base/hints.h"
#include "base/text.h"
#include "diag/diag.h"
#include "state/state.h"

#include <cstring>
#include <string>

namespace kelm {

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

const char *warnclass(uint32_t cls) {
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

}  // namespace kelm
