// The command lines of the inspector and the machine, read by getopt_long and refused in
// getopt's usual words, the same on every C library.
#include "reader/reader.h"

#include <cstring>
#include <vector>

namespace kelm {

std::string optletters(const option *longopts) {
    std::string s = "-:";
    for (const option *o = longopts; o->name; o++) {
        if (o->val < 0x21 || o->val > 0x7E) continue;  // a long option alone
        s += char(o->val);
        if (o->has_arg) s += ':';
    }
    return s;
}

// The long options that name (the word past "--", up to any "=") stands for, as
// getopt_long matches them: the one it spells out, else every one that it begins.
static std::vector<const option *> longmatch(const option *longopts, const std::string &name) {
    std::vector<const option *> hits;
    for (const option *o = longopts; o->name; o++) {
        if (o->name == name) return {o};
        if (std::strncmp(o->name, name.c_str(), name.size()) == 0) hits.push_back(o);
    }
    return hits;
}

std::string optrefusal(const option *longopts, int c, const char *word, int letter) {
    if (std::strncmp(word, "--", 2) != 0) {
        std::string l(1, char(letter));
        if (c == ':') return "option requires an argument -- '" + l + "'";
        return "invalid option -- '" + l + "'";
    }
    std::string name(word + 2, std::strcspn(word + 2, "="));
    std::vector<const option *> hits = longmatch(longopts, name);
    if (hits.empty()) return "unrecognized option '--" + name + "'";
    if (hits.size() > 1) {
        std::string msg = "option '--" + name + "' is ambiguous; possibilities:";
        for (const option *o : hits)
            msg += std::string(" '--") + o->name + "'";
        return msg;
    }
    // a long option is refused for a missing argument when it needs one and for an argument
    // given when it takes none: its entry tells which, since the code getopt_long returns
    // for it differs between C libraries (MinGW's returns ':' for both)
    std::string full = std::string("option '--") + hits[0]->name + "'";
    return full + (hits[0]->has_arg ? " requires an argument" : " doesn't allow an argument");
}

}  // namespace kelm
