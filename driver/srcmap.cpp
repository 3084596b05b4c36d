// The source map of -G: what pass 2 gathered, as the JSON of docs/kelm-map.schema.json. Each
// range and symbol is written on a line of its own, so that two maps compare line by line.
#include "driver/driver.h"
#include "output/output.h"
#include "platform/platform.h"
#include "state/state.h"

#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>

namespace kelm {

using Json = nlohmann::ordered_json;

namespace {

const int version = 1;

std::string hex(const std::string &bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string h;
    h.reserve(bytes.size() * 2);
    for (unsigned char b : bytes) {
        h += digits[b >> 4];
        h += digits[b & 15];
    }
    return h;
}

const char *rangekind(Rangekind k) {
    return k == Rangekind::Code ? "code" : k == Rangekind::Space ? "space" : "data";
}

const char *symkind(uint16_t flag) {
    return flag & SymExt     ? "external"
           : flag & SymEntry ? "entry"
           : flag & SymEqu   ? "equ"
           : flag & SymSet   ? "set"
                             : "label";
}

// A name that is no UTF-8 (a file name of another code page) keeps its place with U+FFFD
// where a byte cannot be read: JSON holds Unicode text alone.
std::string text(const Json &j) { return j.dump(-1, ' ', false, Json::error_handler_t::replace); }

Json range(const RangeNote &r) {
    Json j;
    j["address"] = r.address;
    j["length"] = r.length;
    j["kind"] = rangekind(r.kind);
    if (r.kind != Rangekind::Space) j["bytes"] = hex(r.bytes);
    j["file"] = r.file;
    j["line"] = r.line;
    j["column"] = r.column;
    if (!r.macro.empty()) {
        Json e;
        e["file"] = r.callfile;
        e["line"] = r.callline;
        e["macro"] = r.macro;
        e["bodyline"] = r.bodyline;
        j["expansion"] = e;
    }
    return j;
}

Json symbol(const SymbolNote &s) {
    Json j;
    j["name"] = s.name;
    j["value"] = s.value;
    j["kind"] = symkind(s.flag);
    j["relocatable"] = (s.flag & SymRelocMask) == SymReloc;
    if (!s.file.empty()) {
        j["file"] = s.file;
        j["line"] = s.line;
    }
    return j;
}

// A list of items, one a line.
template <class T, class F> std::string list(const std::vector<T> &items, F each) {
    std::string s = "[";
    for (size_t k = 0; k < items.size(); k++)
        s += (k ? ",\n    " : "\n    ") + text(each(items[k]));
    return s + (items.empty() ? "]" : "\n  ]");
}

std::string document(const std::string &image) {
    Json files = as.opt.deps, img;
    img["name"] = image;
    img["size"] = as.dtl.size;
    img["start"] = uint16_t(as.endv);
    std::string s = "{\n  \"format\": \"kelm-map\",\n  \"version\": " + std::to_string(version);
    s += ",\n  \"directory\": " + text(rundir());
    s += ",\n  \"files\": " + text(files);
    s += ",\n  \"image\": " + text(img);
    s += ",\n  \"ranges\": " + list(as.dtl.ranges, range);
    s += ",\n  \"symbols\": " + list(as.dtl.symbols, symbol);
    return s + "\n}\n";
}

// The map may not go over a file the run reads or writes: the object file, from which the
// image is still to be made, the image, the make rule, the listing, a source.
const char *clash(const std::string &image) {
    const char *fn = as.opt.mapfile;
    if (samepath(fn, dosout(as.objfn).c_str())) return "it is the object file";
    if (image == fn || samepath(fn, image.c_str())) return "it is the image";
    if (as.opt.depfile && samepath(fn, as.opt.depfile)) return "it is the dependency file";
    if (as.list && samepath(fn, dosout(as.lstfn).c_str())) return "it is the listing";
    for (const std::string &d : as.opt.deps)
        if (samepath(fn, d.c_str())) return "it is a file the run read";
    return nullptr;
}

}  // namespace

void putmap() {
    std::string image = imagepath();
    while (image.size() > 2 && image.compare(0, 2, "./") == 0)
        image.erase(0, 2);
    if (const char *why = clash(image))
        fatalf(1, "\n ! Can't write the source map %s: %s\n", as.opt.mapfile, why);
    const std::string doc = document(image);
    FILE *f = fsopen(as.opt.mapfile, "w");
    // a full disk is met where the bytes leave the stream's buffer
    bool ok = f && std::fwrite(doc.data(), 1, doc.size(), f) == doc.size() && std::fflush(f) == 0 &&
              !std::ferror(f);
    // a map cut short would be read as a whole one; but only a file is removed, never the
    // device or the pipe the map was sent to
    const bool file = f && regularstream(f);
    if (f && std::fclose(f) != 0) ok = false;
    if (!ok && file) fsremove(as.opt.mapfile);
    if (!ok) fatalf(1, "\n ! Can't write the source map %s\n", as.opt.mapfile);
}

}  // namespace kelm
