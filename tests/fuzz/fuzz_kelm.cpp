// libFuzzer target: one input is a whole assembly, run in-process twice, with and without -L.
//
// The input is split at lines holding only "%%%%" into up to four files, given to the library
// in memory, with no disk behind them and every output kept in memory: PROG.ASM (the source),
// INC.ASM (for INCLUDE), DATA.BIN (for BINCLUDE) and INTER.PRO. Without a fourth part the
// profile is a built-in one: much of the example machine, and three entries whose lengths and
// operand kinds disagree. A name the input gives that is none of these does not exist, so
// no input reads or writes anything of the disk.
// A source whose first line begins with ";-" names switches for both runs on that line, each
// a word of its own with its value attached: ";-C -Q -E -DX=1 -I. -PINTER.PRO -MDEPS -Wall".
//
// Both runs must end alike: the same exit status, and the same image, object file and symbol
// file, since the listing changes nothing of the code. A clean run leaves the image and no
// object file. Any difference is a finding.
//
// Inputs that name the listing are rejected (see nameslisting).
#include "fuzz.h"
#include "kelm/kelm.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

using namespace kelm;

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

int LLVMFuzzerInitialize(int *, char ***) {
    setenv("SOURCE_DATE_EPOCH", "0", 1);
    setenv("PATH", "", 1);
    return 0;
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

// The bytes the run left under name; *there is false when it left no such file.
static std::string output(const kelm::Result &r, const char *name, bool *there) {
    for (const kelm::Output &f : r.files) {
        if (f.name == name) {
            *there = true;
            return f.bytes;
        }
    }
    *there = false;
    return "";
}

// One run over the parts, with -L or without, and with the switches asked for.
static Outcome assemble(const std::string parts[4], int nparts, bool listing,
                        const std::vector<std::string> &switches) {
    kelm::Request q;
    for (int k = 0; k < 3; k++)
        if (k < nparts) q.files.memory.push_back({files[k], parts[k]});
    q.files.memory.push_back({files[3], nparts == 4 ? parts[3] : std::string(profile)});
    q.files.disk = false;
    q.files.keep = true;
    if (listing) q.args.push_back("-L");
    q.args.insert(q.args.end(), switches.begin(), switches.end());
    q.args.push_back("prog");
    // the console is not looked at: what is checked is the files the run leaves
    const kelm::Result r = kelm::assemble(q);
    Outcome o;
    o.status = r.status;
    o.image = output(r, "PROG.BIN", &o.hasimage);
    o.object = output(r, "PROG.OBJ", &o.hasobject);
    o.symbols = output(r, "kelmsym.sym", &o.hassymbols);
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
    if (nameslisting(in)) return -1;
    std::string parts[4];
    int nparts = split(in, parts);
    std::vector<std::string> sw = switches(parts[0]);
    Outcome a = assemble(parts, nparts, false, sw);
    Outcome b = assemble(parts, nparts, true, sw);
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
