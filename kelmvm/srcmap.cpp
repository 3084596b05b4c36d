// The source map read back: nlohmann-json parses it, and every field is checked here as the
// schema in docs/ states it, so that a debugger never meets a map it half understands.
#include "kelmvm/srcmap.h"

#include "base/text.h"
#include "reader/reader.h"

#include <algorithm>
#include <nlohmann/json.hpp>

namespace kelm {

using nlohmann::json;

namespace {

// A field that is not as the format says, with what to say.
struct Badmap {
    // The place and the complaint, as bad joins them; the map's file name is put in front only in
    // readmap.
    std::string msg;
};

// Ends the parse by an exception that parsemap catches, so the checks below need no error returns.
// Being noreturn, it also lets need and pick end on a call to it without a value.
[[noreturn]] void bad(const std::string &where, const std::string &what) {
    throw Badmap{where + ": " + what};
}

// The reference points into the parsed document, so it holds only while that document lives. On a
// value that is no object, find gives end() and the key counts as missing.
const json &need(const json &o, const char *key, const std::string &where) {
    auto it = o.find(key);
    if (it == o.end()) bad(where, std::string("\"") + key + "\" is missing");
    return *it;
}

std::string text(const json &o, const char *key, const std::string &where) {
    const json &v = need(o, key, where);
    if (!v.is_string()) bad(where, std::string("\"") + key + "\" is no string");
    return v.get<std::string>();
}

// Both bounds are included. The checks that hi is compared in as unsigned need hi to be zero or
// more, as it is in every call here. A number written with a fraction, such as 1.0, is no integer
// and is refused.
int64_t integer(const json &o, const char *key, const std::string &where, int64_t lo, int64_t hi) {
    const json &v = need(o, key, where);
    if (!v.is_number_integer()) bad(where, std::string("\"") + key + "\" is no integer");
    // an unsigned value beyond int64 is out of every range the format has
    if (v.is_number_unsigned() && v.get<uint64_t>() > uint64_t(hi))
        bad(where, std::string("\"") + key + "\" is out of range");
    // This conversion would turn 18446744073709551615 into -1, which a range with a negative lo
    // could let through; the unsigned check above has to come first.
    int64_t n = v.get<int64_t>();
    if (n < lo || n > hi) bad(where, std::string("\"") + key + "\" is out of range");
    return n;
}

// Only capital letters count as digits above 9: 'a' gives -1, and unhex then refuses the text.
int hexdigit(char c) {
    return c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
}

// Two digits make one byte, the high one first, and an empty text gives no bytes. The result may
// hold zero bytes, so its size is what counts.
std::string unhex(const std::string &h, const std::string &where) {
    if (h.size() % 2) bad(where, "\"bytes\" has an odd number of digits");
    std::string out;
    out.reserve(h.size() / 2);
    for (size_t k = 0; k < h.size(); k += 2) {
        int a = hexdigit(h[k]), b = hexdigit(h[k + 1]);
        if (a < 0 || b < 0) bad(where, "\"bytes\" holds a character that is no hexadecimal digit");
        // For "3E", a is 3 and b is 14, so 3 << 4 | 14 gives 62, which is 3EH.
        out += char(a << 4 | b);
    }
    return out;
}

// Gives the word's index in names, compared exactly. The callers cast that index straight to an
// enum, so each list of names must stay in the order of its enumerators.
template <size_t N>
int pick(const std::string &word, const char *const (&names)[N], const std::string &where,
         const char *key) {
    for (size_t k = 0; k < N; k++)
        if (word == names[k]) return int(k);
    bad(where, std::string("\"") + key + "\" is \"" + word + "\", no kind the format knows");
}

// The highest line or column taken, so that the casts to int below lose nothing.
const int64_t maxline = INT32_MAX;

void parserange(const json &r, const std::string &where, Maprange *out) {
    if (!r.is_object()) bad(where, "no object");
    static const char *const kinds[] = {"code", "data", "space"};
    out->address = uint32_t(integer(r, "address", where, 0, UINT32_MAX));
    out->length = uint32_t(integer(r, "length", where, 0, UINT32_MAX));
    out->kind = Maprange::Kind(pick(text(r, "kind", where), kinds, where, "kind"));
    if (r.contains("bytes")) {
        // The size is compared after decoding, so "length" counts bytes and not digits: a length
        // of 2 needs four digits.
        out->bytes = unhex(text(r, "bytes", where), where);
        if (out->bytes.size() != out->length)
            bad(where, "\"bytes\" holds " + std::to_string(out->bytes.size()) +
                           " bytes, \"length\" says " + std::to_string(out->length));
    } else if (out->kind != Maprange::Space) {
        // Only a space range may leave its bytes out; a code or data range of length 0 still needs
        // "bytes", as an empty string.
        bad(where, "\"bytes\" is missing");
    }
    out->at.file = text(r, "file", where);
    out->at.line = int(integer(r, "line", where, 1, maxline));
    out->at.column = int(integer(r, "column", where, 1, maxline));
    // The expansion is optional, but once present it must have all four of its fields. Without it,
    // expanded, call, macro and bodyline keep their defaults.
    auto e = r.find("expansion");
    if (e == r.end()) return;
    std::string ew = where + ", expansion";
    if (!e->is_object()) bad(ew, "no object");
    out->expanded = 1;
    out->call.file = text(*e, "file", ew);
    out->call.line = int(integer(*e, "line", ew, 1, maxline));
    out->macro = text(*e, "macro", ew);
    out->bodyline = int(integer(*e, "bodyline", ew, 1, maxline));
}

void parsesymbol(const json &s, const std::string &where, Mapsymbol *out) {
    if (!s.is_object()) bad(where, "no object");
    static const char *const kinds[] = {"label", "entry", "equ", "set", "external"};
    out->name = text(s, "name", where);
    if (out->name.empty()) bad(where, "\"name\" is empty");
    out->value = int32_t(integer(s, "value", where, INT32_MIN, INT32_MAX));
    out->kind = Mapsymbol::Kind(pick(text(s, "kind", where), kinds, where, "kind"));
    const json &rel = need(s, "relocatable", where);
    if (!rel.is_boolean()) bad(where, "\"relocatable\" is no boolean");
    out->relocatable = rel.get<bool>();
    // Either both fields are there or neither is; with neither, the symbol keeps the default file
    // and line.
    if (s.contains("file") != s.contains("line")) bad(where, "\"file\" and \"line\" go together");
    if (!s.contains("file")) return;
    out->file = text(s, "file", where);
    out->line = int(integer(s, "line", where, 1, maxline));
}

// Fills m as it goes, so a throw leaves it half filled and parsemap must clear it. Format and
// version are checked before the rest, so that a map of another version is refused for its version
// and not for some field that differs.
void parse(const json &doc, Srcmap *m) {
    if (!doc.is_object()) bad("the map", "no JSON object");
    if (text(doc, "format", "the map") != "kelm-map") bad("the map", "\"format\" is not kelm-map");
    m->version = int(integer(doc, "version", "the map", 0, INT32_MAX));
    if (m->version != MapVersion)
        bad("the map", "version " + std::to_string(m->version) + ", this reader knows version " +
                           std::to_string(MapVersion));
    m->directory = text(doc, "directory", "the map");
    const json &files = need(doc, "files", "the map");
    if (!files.is_array()) bad("the map", "\"files\" is no array");
    for (size_t k = 0; k < files.size(); k++) {
        if (!files[k].is_string()) bad("file " + std::to_string(k), "no string");
        m->files.push_back(files[k].get<std::string>());
    }
    const json &img = need(doc, "image", "the map");
    if (!img.is_object()) bad("the map", "\"image\" is no object");
    m->image = text(img, "name", "the image");
    m->size = uint32_t(integer(img, "size", "the image", 0, UINT32_MAX));
    m->start = uint32_t(integer(img, "start", "the image", 0, UINT32_MAX));
    const json &ranges = need(doc, "ranges", "the map");
    if (!ranges.is_array()) bad("the map", "\"ranges\" is no array");
    // The ranges get their final places before any is parsed, and their order is the map's own,
    // which at and begins use to choose between overlapping ranges.
    m->ranges.resize(ranges.size());
    for (size_t k = 0; k < ranges.size(); k++)
        parserange(ranges[k], "range " + std::to_string(k), &m->ranges[k]);
    const json &symbols = need(doc, "symbols", "the map");
    if (!symbols.is_array()) bad("the map", "\"symbols\" is no array");
    m->symbols.resize(symbols.size());
    for (size_t k = 0; k < symbols.size(); k++)
        parsesymbol(symbols[k], "symbol " + std::to_string(k), &m->symbols[k]);
}

// Ranges by address, each with the highest end of those before it, so that a lookup walks
// back only over ranges that may still hold the address.
void index(Srcmap *m) {
    m->byaddr.resize(m->ranges.size());
    for (size_t k = 0; k < m->ranges.size(); k++)
        m->byaddr[k] = uint32_t(k);
    // The sort is stable so that ranges at one address keep the map's order; begins relies on that
    // to return the first of them.
    std::stable_sort(m->byaddr.begin(), m->byaddr.end(), [m](uint32_t a, uint32_t b) {
        return m->ranges[a].address < m->ranges[b].address;
    });
    m->reach.resize(m->byaddr.size());
    uint64_t top = 0;
    for (size_t k = 0; k < m->byaddr.size(); k++) {
        const Maprange &r = m->ranges[m->byaddr[k]];
        // The sum is taken in 64 bits, since an address and a length of up to 32 bits each can add
        // up to more than 32.
        top = std::max(top, uint64_t(r.address) + r.length);
        m->reach[k] = uint32_t(std::min<uint64_t>(top, UINT32_MAX));
    }
}

// Compares without regard to case, for symbol names as well as file names.
int samefile(const std::string &a, const std::string &b) {
    if (a.size() != b.size()) return 0;
    for (size_t k = 0; k < a.size(); k++)
        if (upper(a[k]) != upper(b[k])) return 0;
    return 1;
}

// Both separators count, whatever the platform: "SRC\A.ASM" gives "A.ASM", and a name without one
// comes back whole.
std::string lastpart(const std::string &s) {
    size_t cut = s.find_last_of("/\\");
    return cut == std::string::npos ? s : s.substr(cut + 1);
}

}  // namespace

// Finds the last range starting at or below a, then walks back while an earlier one may still
// reach past a; reach never falls along byaddr, so the first that fails ends the walk. With ranges
// 0 to FFH and 10H to 1FH, a = 50H misses the second, whose reach is 100H, and finds the first.
const Maprange *Srcmap::at(uint32_t a) const {
    auto it = std::upper_bound(byaddr.begin(), byaddr.end(), a,
                               [this](uint32_t v, uint32_t k) { return v < ranges[k].address; });
    const Maprange *found = nullptr;
    for (size_t k = size_t(it - byaddr.begin()); k > 0 && reach[k - 1] > a; k--) {
        const Maprange &r = ranges[byaddr[k - 1]];
        // The subtraction cannot wrap, because each range walked starts at or below a. Of several
        // that hold a, the pointer comparison takes the one latest in the map.
        if (r.length && a - r.address < r.length && (!found || &r > found)) found = &r;
    }
    return found;
}

// Takes the first range in the map's order that starts exactly at a and is not empty, where at
// takes the last that holds a.
const Maprange *Srcmap::begins(uint32_t a) const {
    auto it = std::lower_bound(byaddr.begin(), byaddr.end(), a,
                               [this](uint32_t k, uint32_t v) { return ranges[k].address < v; });
    for (; it != byaddr.end() && ranges[*it].address == a; ++it)
        if (ranges[*it].length) return &ranges[*it];
    return nullptr;
}

// Tries the exact name, then the name in any case, then the last part of the path alone. The
// result is an index into files, or -1.
int Srcmap::file(const std::string &name) const {
    for (size_t k = 0; k < files.size(); k++)
        if (files[k] == name) return int(k);
    for (size_t k = 0; k < files.size(); k++)
        if (samefile(files[k], name)) return int(k);
    int found = -1;
    for (size_t k = 0; k < files.size(); k++) {
        if (!samefile(lastpart(files[k]), lastpart(name))) continue;
        // Two files with the same last part make the name ambiguous, so neither is chosen.
        if (found >= 0) return -1;
        found = int(k);
    }
    return found;
}

// The file name must match exactly, case included. The addresses come back ascending, each once,
// even when several ranges share one.
std::vector<uint32_t> Srcmap::addresses(const std::string &fn, int line) const {
    std::vector<uint32_t> out;
    for (const Maprange &r : ranges)
        if (r.kind != Maprange::Space && r.length && r.shown().line == line && r.shown().file == fn)
            out.push_back(r.address);
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}

int Srcmap::codeline(const std::string &fn, int line) const {
    int best = 0;
    for (const Maprange &r : ranges) {
        const Srcpos &p = r.shown();
        if (r.kind != Maprange::Space && r.length && p.file == fn && p.line >= line &&
            (!best || p.line < best))
            best = p.line;
    }
    return best;
}

// An exact match anywhere in the table wins over an earlier one that differs in case.
const Mapsymbol *Srcmap::symbol(const std::string &name, int casesens) const {
    for (const Mapsymbol &s : symbols)
        if (s.name == name) return &s;
    if (casesens) return nullptr;
    for (const Mapsymbol &s : symbols)
        if (samefile(s.name, name)) return &s;
    return nullptr;
}

int parsemap(const std::string &src, Srcmap *m, std::string *why) {
    *m = Srcmap();
    // The false turns exceptions off, so that bad JSON comes back as a discarded value.
    json doc = json::parse(src, nullptr, false);
    if (doc.is_discarded()) {
        *why = "not JSON";
        return 0;
    }
    try {
        parse(doc, m);
    } catch (const Badmap &b) {
        *m = Srcmap();
        *why = b.msg;
        return 0;
    }
    // The lookups by address need byaddr and reach, so this must follow a complete parse and be
    // repeated if ranges change.
    index(m);
    return 1;
}

int readmap(const char *fn, Srcmap *m, std::string *why) {
    // no map a run writes comes near this; a bound keeps a stray file from filling memory
    const uint64_t most = uint64_t(1) << 30;
    Input in;
    uint64_t size = 0;
    // Below 0 the reason is passed on as readraw left it in why; above 0 the file exceeds the
    // bound.
    int got = readraw(fn, most, &in, &size, why);
    if (got < 0) return 0;
    if (got > 0) {
        *why = std::string(fn) + ": the file is larger than 1 GiB: no source map";
        return 0;
    }
    std::string msg;
    if (parsemap(std::string(in.raw.begin(), in.raw.end()), m, &msg)) return 1;
    *why = std::string(fn) + ": no source map of version " + std::to_string(MapVersion) +
           " as kelm -G writes it: " + msg;
    return 0;
}

}  // namespace kelm
