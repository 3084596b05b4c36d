// The playground's entry points: kelm, kelmdump and the example machine run in the worker's
// process one after the other, each on a fresh state, as many times as the page asks.
#include "web/src/playground.h"

#include "base/fatal.h"
#include "base/text.h"
#include "driver/driver.h"
#include "kelmdump/kelmdump.h"
#include "kelmvm/machine.h"
#include "platform/platform.h"
#include "reader/reader.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <emscripten/emscripten.h>
#include <string>
#include <vector>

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

// Points the standard streams at fresh files, so that each run's output is its own.
static void streamsopen() {
    std::fflush(stdout);
    std::fflush(stderr);
    if (!std::freopen(webout, "w", stdout) || !std::freopen(weberr, "w", stderr)) std::abort();
}

static void streamsclose() {
    std::fflush(stdout);
    std::fflush(stderr);
}

// Writes n bytes to the file path, for the worker to read back.
static void putfile(const char *path, const std::string &s) {
    FILE *f = std::fopen(path, "wb");
    if (!f) return;
    std::fwrite(s.data(), 1, s.size(), f);
    std::fclose(f);
}

// Every byte of the file fn, as the machine's own command line reads it; 0 when it is not
// there or unreadable.
static int readall(const char *fn, std::vector<uint8_t> *out) {
    FILE *f = dosopen(fn, "rb");
    if (!f) return 0;
    uint8_t buf[4096];
    size_t got;
    while ((got = std::fread(buf, 1, sizeof buf, f)) > 0)
        out->insert(out->end(), buf, buf + got);
    int bad = std::ferror(f);
    std::fclose(f);
    return !bad;
}

// The code and start address of an image or an object file, as kelmvm takes them.
static int loadimage(const char *fn, Input *in, uint16_t *start, std::string *msg) {
    size_t len = std::strlen(fn);
    in->fn = fn;
    in->isobj = len >= 4 && foldeq(fn + len - 4, ".OBJ");
    if (!readall(fn, &in->raw)) return *msg = in->fn + ": cannot open the file", 0;
    in->codelen = in->raw.size();
    if (in->isobj) parseobj(in);
    if (!in->warns.empty())
        return *msg = in->fn + ": not an object file as kelm writes it: " + in->warns[0], 0;
    if (in->codelen > MemSize) return *msg = in->fn + ": does not fit in memory", 0;
    *start = in->isobj ? in->start : 0;
    return 1;
}

extern "C" {

EMSCRIPTEN_KEEPALIVE int webkelm(const char *args) {
    Argv a("kelm", args);
    // the assembler writes its console to the streams it is given: no redirection
    FILE *out = std::fopen(webout, "w"), *err = std::fopen(weberr, "w");
    if (!out || !err) std::abort();
    int status = runwith(a.argc(), a.argv(), out, err);
    std::fclose(out);
    std::fclose(err);
    return status;
}

EMSCRIPTEN_KEEPALIVE int webdump(const char *args) {
    Argv a("kelmdump", args);
    streamsopen();
    int status = dumprun(a.argc(), a.argv());
    streamsclose();
    return status;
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
    if (!loadimage(fn, &r.img, &start, &r.msg)) {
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
