// The playground's entry points: kelm, kelmdump and the example machine run in the worker's
// process one after the other, each on a fresh state, as many times as the page asks.
#include "web/src/playground.h"

#include "base/fatal.h"
#include "base/text.h"
#include "driver/driver.h"
#include "kelm/kelm.h"
#include "kelmdump/kelmdump.h"
#include "kelmvm/machine.h"
#include "platform/platform.h"
#include "reader/reader.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <emscripten/emscripten.h>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

namespace kelm {

// The words of a command line, one a line, as argv with the program's name in front.
struct Argv {
    std::vector<std::string> words;
    std::vector<char *> ptrs;
    Argv(const char *prog, const char *args) {
        words.push_back(prog);
        std::string s(args);
        for (size_t at = 0; at < s.size();) {
            size_t end = s.find('\n', at);
            if (end == std::string::npos) end = s.size();
            words.push_back(s.substr(at, end - at));
            at = end + 1;
        }
        for (std::string &w : words)
            ptrs.push_back(&w[0]);
        ptrs.push_back(nullptr);
    }
    int argc() const { return int(words.size()); }
    char **argv() { return ptrs.data(); }
};

// Writes n bytes to the file path, for the worker to read back.
static void putfile(const char *path, const std::string &s) {
    FILE *f = std::fopen(path, "wb");
    if (!f) return;
    std::fwrite(s.data(), 1, s.size(), f);
    std::fclose(f);
}

// A program's run on the command line a, its console's two streams on the files the worker
// reads back: the programs write to the streams they are given, so nothing is redirected.
static int onfiles(Argv &a, int (*run)(int, char **, FILE *, FILE *)) {
    FILE *out = std::fopen(webout, "w"), *err = std::fopen(weberr, "w");
    if (!out || !err) std::abort();
    int status = run(a.argc(), a.argv(), out, err);
    std::fclose(out);
    std::fclose(err);
    return status;
}

extern "C" {

EMSCRIPTEN_KEEPALIVE int webkelm(const char *args) {
    Argv a("kelm", args);
    return onfiles(a, [](int argc, char **argv, FILE *out, FILE *err) {
        return runwith(argc, argv, out, err);
    });
}

EMSCRIPTEN_KEEPALIVE int webdump(const char *args) {
    Argv a("kelmdump", args);
    return onfiles(a, dumpwith);
}

// A run of the machine that the page may stop: the worker takes it in slices and between
// them hears Stop, so that a stopped run keeps its output so far. vmrun takes a run whole in
// one call, so the slice repeats its loop, step for step and with its messages.
struct Slicedrun {
    Input img;
    Cpu m;
    Profile pro;  // the machine's own, which map refers to
    Opmap map;
    Bufio io;
    uint64_t limit = 0;
    int trace = 0;
    std::string msg;  // why the image could not be loaded
};
static Slicedrun *sliced = nullptr;

// Keeps what the run made in the files the worker reads back, and forgets the run.
static void slicedend() {
    if (!sliced) return;
    Slicedrun &r = *sliced;
    putfile(vmout, r.io.out);
    putfile(vmtrace, r.io.tr);
    putfile(vmmsg, r.msg.empty() ? r.m.msg : r.msg);
    putfile(vmsteps, std::to_string(r.m.steps));
    delete sliced;
    sliced = nullptr;
}

EMSCRIPTEN_KEEPALIVE int webvmstart(const char *fn, const char *in, double limit, int trace) {
    slicedend();
    sliced = new Slicedrun;
    Slicedrun &r = *sliced;
    r.io.in = in;
    r.limit = uint64_t(limit);
    r.trace = trace;
    uint16_t start = 0;
    if (!vmload(fn, &r.img, &start, &r.msg)) {
        slicedend();
        return VmFile;
    }
    vmreset(&r.m, codeof(r.img), r.img.codelen, start);
    if (trace) vmtables(&r.pro, &r.map);
    return -1;
}

EMSCRIPTEN_KEEPALIVE int webvmgo(double budget) {
    if (!sliced) return VmFile;
    Slicedrun &r = *sliced;
    Cpu *m = &r.m;
    for (uint64_t n = 0; n < uint64_t(budget); n++) {
        if (r.limit && m->steps >= r.limit) {
            m->stop = Stop::Limit;
            m->status = VmLimit;
            m->msg = "no HALT within " + std::to_string(r.limit) +
                     " steps; the next instruction is at " + hexh(m->pc, 4);
            break;
        }
        Before b = r.trace ? before(*m) : Before{};
        int more = vmstep(m, &r.io);
        if (r.trace && m->stop != Stop::Fault && m->stop != Stop::Io &&
            !r.io.trace(traceline(r.map, b, *m))) {
            iofail(m, r.io);
            break;
        }
        if (!more) break;
        if (n + 1 == uint64_t(budget)) return -1;
    }
    int status = m->status;
    slicedend();
    return status;
}

EMSCRIPTEN_KEEPALIVE void webvmstop() { slicedend(); }

EMSCRIPTEN_KEEPALIVE void webclock(const char *epoch) {
    if (*epoch)
        setenv("SOURCE_DATE_EPOCH", epoch, 1);
    else
        unsetenv("SOURCE_DATE_EPOCH");
}
}

// ---- records for the page and the package, so that nothing reparses the programs' text

namespace {

using nlohmann::json;

// What the last call below handed back: its records as JSON text, and the bytes they refer
// to by number (a console stream, an output file, a map), read by the caller before its
// next call.
struct Kept {
    std::string json;
    std::vector<std::string> blobs;
};
Kept kept;
// The files given for the next assembly, by name.
std::vector<std::pair<std::string, std::string>> pending;

const char *keep(const json &j) {
    // the texts are the programs' bytes: a source's stray byte becomes U+FFFD, not a throw
    kept.json = j.dump(-1, ' ', false, json::error_handler_t::replace);
    return kept.json.c_str();
}

int blob(std::string bytes) {
    kept.blobs.push_back(std::move(bytes));
    return int(kept.blobs.size() - 1);
}

const char *severity(kelm::Diagnostic::Severity s) {
    switch (s) {
    case kelm::Diagnostic::Warning: return "warning";
    case kelm::Diagnostic::Fatal: return "fatal";
    case kelm::Diagnostic::Note: return "note";
    default: return "error";
    }
}

json record(const kelm::Diagnostic &d) {
    json j = {
        {"severity", severity(d.severity)},
        {"file",     d.file              },
        {"line",     d.line              },
        {"column",   d.column            },
        {"name",     d.name              },
        {"code",     d.code              },
        {"text",     d.text              }
    };
    if (!d.macro.empty())
        j["macro"] = {
            {"name", d.macro   },
            {"line", d.bodyline},
            {"text", d.body    }
        };
    return j;
}

const char *const symkinds[] = {"label", "entry", "equ", "set", "external"};
const char *const rangekinds[] = {"code", "data", "space"};

json record(const kelm::Symbol &s) {
    return {
        {"name",        s.name          },
        {"value",       s.value         },
        {"kind",        symkinds[s.kind]},
        {"relocatable", s.relocatable   },
        {"file",        s.file          },
        {"line",        s.line          }
    };
}

json record(const kelm::Range &g) {
    json j = {
        {"address", g.address         },
        {"length",  g.length          },
        {"kind",    rangekinds[g.kind]},
        {"file",    g.file            },
        {"line",    g.line            },
        {"column",  g.column          }
    };
    if (!g.macro.empty())
        j["call"] = {
            {"file",  g.callfile},
            {"line",  g.callline},
            {"macro", g.macro   },
            {"body",  g.bodyline}
        };
    return j;
}

// What each byte of an image of size bytes is, from the ranges that pass 2 emitted at its
// addresses: 0 nothing, 1 code, 2 data, 3 reserved space, one byte each; and which range
// put it there, a 32-bit index each (-1: none). A later range over the same bytes wins, as
// its bytes do in the image.
std::pair<std::string, std::string> bytekinds(const std::vector<kelm::Range> &ranges, size_t size) {
    std::string kinds(size, '\0');
    std::vector<int32_t> where(size, -1);
    for (size_t i = 0; i < ranges.size(); i++) {
        const kelm::Range &g = ranges[i];
        uint64_t end = std::min<uint64_t>(uint64_t(g.address) + g.length, size);
        for (uint64_t a = g.address; a < end; a++) {
            kinds[a] = char(1 + g.kind);
            where[a] = int32_t(i);
        }
    }
    return {kinds, std::string(reinterpret_cast<const char *>(where.data()),
                               where.size() * sizeof(int32_t))};
}

bool endswith(const std::string &s, const char *tail) {
    size_t n = std::strlen(tail);
    return s.size() >= n && foldeq(s.c_str() + s.size() - n, tail);
}

}  // namespace

extern "C" {

// Adds the n bytes at bytes as the file name to the next assembly's files.
EMSCRIPTEN_KEEPALIVE void webfile(const char *name, const char *bytes, int n) {
    pending.emplace_back(name, std::string(bytes, size_t(n)));
}

// The bytes numbered i of the last call's records, and how many there are.
EMSCRIPTEN_KEEPALIVE const char *webblob(int i) { return kept.blobs.at(size_t(i)).data(); }
EMSCRIPTEN_KEEPALIVE int webblobsize(int i) { return int(kept.blobs.at(size_t(i)).size()); }

// kelmdump's formats: [{name, words, ext, what}], words when -w and -e apply.
EMSCRIPTEN_KEEPALIVE const char *webformats() {
    kept = Kept{};
    json list = json::array();
    for (size_t i = 0; i < ndumpfmts; i++) {
        const Dumpformat &f = dumpfmts[i];
        list.push_back({
            {"name",  f.name               },
            {"words", wordmode(f.mode) != 0},
            {"ext",   f.ext                },
            {"what",  f.what               }
        });
    }
    return keep(list);
}

// The machine's own exit statuses: [{status, name, text}].
EMSCRIPTEN_KEEPALIVE const char *webvmstatuses() {
    kept = Kept{};
    json list = json::array();
    for (size_t i = 0; i < nvmstatuses; i++)
        list.push_back({
            {"status", vmstatuses[i].status},
            {"name",   vmstatuses[i].name  },
            {"text",   vmstatuses[i].text  }
        });
    return keep(list);
}

// One assembly of the files given with webfile, which it takes: request is {args, detail}
// (the command line without the program's name; detail asks for the ranges, the symbols and
// the byte map). Returns {status, out, err, diagnostics, files: [{name, blob}], symbols,
// ranges, bytes, map: {file, kinds, where}}, out, err, bytes (every range's emitted bytes,
// at its offset at) and the map's blobs numbering the bytes.
EMSCRIPTEN_KEEPALIVE const char *webassemble(const char *request) {
    kept = Kept{};
    std::vector<std::pair<std::string, std::string>> files;
    files.swap(pending);
    kelm::Request req;
    json ask = json::parse(request, nullptr, false);
    if (ask.is_discarded() || !ask.is_object())
        return keep({
            {"error", "the request is no JSON object"}
        });
    for (const json &a : ask.value("args", json::array()))
        if (a.is_string()) req.args.push_back(a.get<std::string>());
    req.detail = ask.value("detail", false);
    req.files.memory = std::move(files);
    req.files.keep = true;
    req.files.disk = false;
    kelm::Result r = kelm::assemble(req);
    json res = {
        {"status",      r.status              },
        {"out",         blob(std::move(r.out))},
        {"err",         blob(std::move(r.err))},
        {"diagnostics", json::array()         },
        {"files",       json::array()         },
        {"symbols",     json::array()         },
        {"ranges",      json::array()         }
    };
    for (const kelm::Diagnostic &d : r.diagnostics)
        res["diagnostics"].push_back(record(d));
    for (const kelm::Symbol &s : r.symbols)
        res["symbols"].push_back(record(s));
    // the ranges' bytes one after another in one blob, each range's part at its offset
    std::string emitted;
    for (const kelm::Range &g : r.ranges) {
        json j = record(g);
        j["at"] = emitted.size();
        j["size"] = g.bytes.size();
        emitted += g.bytes;
        res["ranges"].push_back(std::move(j));
    }
    res["bytes"] = blob(std::move(emitted));
    const kelm::Output *image = nullptr;
    for (const kelm::Output &o : r.files) {
        if (!image && endswith(o.name, ".BIN")) image = &o;
        res["files"].push_back({
            {"name", o.name       },
            {"blob", blob(o.bytes)}
        });
    }
    if (req.detail && image) {
        auto [kinds, where] = bytekinds(r.ranges, image->bytes.size());
        res["map"] = {
            {"file",  image->name           },
            {"kinds", blob(std::move(kinds))},
            {"where", blob(std::move(where))}
        };
    }
    return keep(res);
}
}

}  // namespace kelm
