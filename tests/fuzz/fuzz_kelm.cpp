// libFuzzer target: one input is a whole assembly, run in-process twice, with and without -L.
//
// The input is split at lines holding only "%%%%" into up to four files, written into a
// scratch directory of this process: PROG.ASM (the source), INC.ASM (for INCLUDE), DATA.BIN
// (for BINCLUDE) and INTER.PRO. Without a fourth part the profile is a built-in one: much of
// the example machine, and three entries whose lengths and operand kinds disagree.
// A source whose first line begins with ";-" names switches for both runs on that line, each
// a word of its own with its value attached: ";-C -Q -E -DX=1 -I. -PINTER.PRO -MDEPS -Wall".
//
// Both runs must end alike: the same exit status, and the same image, object file and symbol
// file, since the listing changes nothing of the code. A clean run leaves the image and no
// object file. Any difference is a finding.
//
// Inputs that would read outside the scratch directory are rejected, since a device there
// (a terminal, a pipe, an endless stream) is no fault of the assembler; so are inputs that
// name the listing (see nameslisting).
#include "driver/driver.h"
#include "fuzz.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

// The files the parts of an input become, in order.
static const char *const files[] = {"PROG.ASM", "INC.ASM", "DATA.BIN", "INTER.PRO"};

static const char profile[] = "NOP 00 01 00 \nHALT 01 01 00 \nSYS 02 02 01 \nLDB 10 02 01 \n"
                              "LDW 11 03 02 \nLDL 12 05 03 \nLDA 13 03 02 \nSTA 16 03 02 \n"
                              "STI 1F 05 0A \nLDR 19 04 09 \nMOV 1A 03 05 \nPUSH 1D 02 01 \n"
                              "POP 1E 02 01 \nINC 2C 02 01 \nDEC 2D 02 01 \nADD 20 02 01 \n"
                              "ADDI 21 03 02 \nCMP 30 02 01 \nCMPI 31 03 02 \nJMP 40 03 02 \n"
                              "JZ 41 03 02 \nJNZ 42 03 02 \nBR 48 83 02 \nBZ 49 83 02 \n"
                              "BNZ 4A 83 02 \nCALL 50 03 02 \nCALLR 51 83 02 \nRET 52 01 00 \n"
                              "ODD 60 04 02 \nZERO 61 00 03 \nWIDE 62 09 FF \n";

static std::string scratch;  // the directory the runs work in, one per process

// Removes every file of the current directory: each run starts from the input files alone.
static void emptydir() {
    DIR *d = opendir(".");
    if (!d) std::abort();
    std::vector<std::string> names;
    while (dirent *e = readdir(d))
        if (std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, "..")) names.push_back(e->d_name);
    closedir(d);
    for (const auto &n : names)
        if (std::remove(n.c_str()) != 0) std::abort();
}

// At exit: the scratch directory goes, whatever the current directory is then.
static void cleanup() {
    int back = open(".", O_RDONLY | O_DIRECTORY);
    if (chdir(scratch.c_str()) == 0) emptydir();
    if (back >= 0 && fchdir(back) == 0) rmdir(scratch.c_str());
    if (back >= 0) close(back);
}

int LLVMFuzzerInitialize(int *, char ***) {
    char tmpl[] = "/tmp/kelm-fuzz-XXXXXX";
    if (!mkdtemp(tmpl)) std::abort();
    scratch = tmpl;
    std::atexit(cleanup);
    setenv("SOURCE_DATE_EPOCH", "0", 1);
    setenv("PATH", "", 1);
    return 0;
}

// The bytes of the file name; *there is false when it does not exist.
static std::string slurp(const char *name, bool *there) {
    std::string s;
    FILE *f = std::fopen(name, "rb");
    *there = f != nullptr;
    if (!f) return s;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        s.append(buf, n);
    std::fclose(f);
    return s;
}

// A file name that could lead out of the scratch directory: "..", or a slash or backslash
// where a name may start (after a blank, a comma, a quote, or an empty macro argument) or
// behind a dot (a macro argument "." makes ".." of "?1./").
static bool escapes(const std::string &s) {
    if (s.find("..") != std::string::npos) return true;
    for (size_t i = 0; i < s.size(); i++) {
        if (s[i] != '/' && s[i] != '\\') continue;
        char prev = i ? s[i - 1] : '\n';
        if (std::strchr(" \t\r\n\v\f,.'\"", prev) || prev == 0) return true;
        if (i >= 2 && s[i - 2] == '?' && prev >= '0' && prev <= '9') return true;
    }
    return false;
}

// Whether the input may name the listing. Only the run with -L writes it, so a source that
// reads it back rightly differs between the runs; and a macro that binary-includes it grows it
// fourfold with every call, which is no fault but takes for ever. Macro markers are taken out
// first, since a body can spell the name around them.
static bool nameslisting(const std::string &s) {
    std::string folded;
    for (size_t i = 0; i < s.size(); i++) {
        if (s[i] == '?' && i + 1 < s.size() && s[i + 1] >= '0' && s[i + 1] <= '9') {
            i++;
            continue;
        }
        folded += char(s[i] >= 'a' && s[i] <= 'z' ? s[i] - 'a' + 'A' : s[i]);
    }
    return folded.find("LST") != std::string::npos;
}

// Writes text as the file name, raw bytes; any failure stops the fuzzer.
static void putfile(const char *name, const std::string &text) {
    FILE *f = std::fopen(name, "wb");
    if (!f) std::abort();
    if (!text.empty() && std::fwrite(text.data(), 1, text.size(), f) != text.size()) std::abort();
    if (std::fclose(f) != 0) std::abort();
}

// The input's parts, cut at the lines "%%%%"; parts[3] is unset when no profile part was given.
static int split(const std::string &in, std::string parts[4]) {
    size_t at = 0, line = 0;
    int k = 0;
    while (k < 3) {
        size_t end = in.find('\n', line);
        if (end == std::string::npos) break;
        if (end - line == 4 && in.compare(line, 4, "%%%%") == 0) {
            parts[k++] = in.substr(at, line - at);
            at = end + 1;
        }
        line = end + 1;
    }
    parts[k] = in.substr(at);
    return k + 1;
}

// What a run leaves: its exit status and the files it writes, each with whether it exists.
struct Outcome {
    int status;                            // the exit status of the run
    std::string image, object, symbols;    // PROG.BIN, PROG.OBJ, kelmsym.sym
    bool hasimage, hasobject, hassymbols;  // whether each of them exists
};

// The switches the first line of the source names: the words after ";" that begin with "-"
// and a letter kelm takes; a value stays attached, so that no word is taken from the source.
static std::vector<std::string> switches(const std::string &src) {
    std::vector<std::string> out;
    if (src.compare(0, 2, ";-") != 0) return out;
    const std::string line =
        src.substr(1, src.find('\n') == std::string::npos ? std::string::npos : src.find('\n') - 1);
    size_t at = 0;
    while (at < line.size()) {
        size_t end = line.find(' ', at);
        if (end == std::string::npos) end = line.size();
        std::string w = line.substr(at, end - at);
        at = end + 1;
        if (w.size() < 2 || w[0] != '-' || !std::strchr("CQEDIPMWcqedipmw", w[1])) continue;
        // a switch that takes a value takes it from the word, never from the next one
        if (std::strchr("DIPMWdipmw", w[1]) && w.size() == 2) continue;
        out.push_back(w);
    }
    return out;
}

// One run over the parts written afresh, with -L or without, and with -C when asked.
static Outcome assemble(const std::string parts[4], int nparts, bool listing,
                        const std::vector<std::string> &switches) {
    emptydir();
    for (int k = 0; k < 3; k++)
        if (k < nparts) putfile(files[k], parts[k]);
    putfile(files[3], nparts == 4 ? parts[3] : std::string(profile));
    std::vector<std::string> args = {"kelm"};
    if (listing) args.push_back("-L");
    args.insert(args.end(), switches.begin(), switches.end());
    args.push_back("prog");
    std::vector<char *> argv;
    for (auto &a : args)
        argv.push_back(&a[0]);
    argv.push_back(nullptr);
    Outcome o;
    // the console is thrown away: what is checked is what the run leaves on disk
    static FILE *const sink = std::fopen("/dev/null", "w");
    FILE *const con = sink ? sink : stderr;
    o.status = runwith(int(args.size()), argv.data(), con, con);
    o.image = slurp("PROG.BIN", &o.hasimage);
    o.object = slurp("PROG.OBJ", &o.hasobject);
    o.symbols = slurp("kelmsym.sym", &o.hassymbols);
    return o;
}

// A failed check is a finding: libFuzzer keeps the input when the process aborts.
static void expect(bool ok, const char *what) {
    if (ok) return;
    std::fprintf(stderr, "\nkelm fuzz: %s\n", what);
    std::abort();
}

int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    std::string in(reinterpret_cast<const char *>(data), size);
    if (escapes(in) || nameslisting(in)) return -1;
    std::string parts[4];
    int nparts = split(in, parts);
    std::vector<std::string> sw = switches(parts[0]);
    // the runs work in the scratch directory; the fuzzer's own paths stay as given
    int back = open(".", O_RDONLY | O_DIRECTORY);
    if (back < 0 || chdir(scratch.c_str()) != 0) std::abort();
    Outcome a = assemble(parts, nparts, false, sw);
    Outcome b = assemble(parts, nparts, true, sw);
    if (fchdir(back) != 0) std::abort();
    close(back);
    for (const Outcome *o : {&a, &b}) {
        expect(o->status == 0 || o->status == 1 || o->status == 7, "unexpected exit status");
        expect(o->status != 0 || (o->hasimage && !o->hasobject),
               "a clean run must leave the image and no object file");
    }
    expect(a.status == b.status, "the listing changed the exit status");
    expect(a.hasimage == b.hasimage && a.image == b.image, "the listing changed the image");
    expect(a.hasobject == b.hasobject && a.object == b.object, "the listing changed the object");
    expect(a.hassymbols == b.hassymbols && a.symbols == b.symbols,
           "the listing changed the symbol file");
    return 0;
}
