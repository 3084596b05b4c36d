// The order of one run of the inspector: options, input, profile, output, product.
#include "base/fatal.h"
#include "base/text.h"
#include "kelmdump/kelmdump.h"
#include "platform/platform.h"
#include "profile/profile.h"

#include <cerrno>
#include <cstring>
#include <new>
#include <string>

namespace kelm {

// 1 when the name ends in .OBJ in any letter case: the file type kelm itself goes by.
static int objname(const char *fn) {
    size_t n = std::strlen(fn);
    return n >= 4 && foldeq(fn + n - 4, ".OBJ");
}

// The output stream: the file given with -o, opened only once the input has been read,
// so that a run that cannot read its input leaves no empty file behind.
static void openout() {
    if (!dm.out) return;
    std::string path = dosout(dm.out);
    errno = 0;
    FILE *f = std::fopen(path.c_str(), "w");
    if (!f)
        fault(std::string(dm.out) +
              ": cannot create the file: " + std::strerror(errno ? errno : ENOENT));
    dm.outf = f;
}

// Closes the output; a write that failed on the way turns the run into a failure.
static int closeout(int status) {
    FILE *f = dm.outf;
    dm.outf = dm.conout;
    int failed = std::fflush(f) != 0 || std::ferror(f);
    if (f != dm.conout && std::fclose(f) != 0) failed = 1;
    if (!failed) return status;
    std::fprintf(dm.conerr, "kelmdump: %s: write error\n", dm.out ? dm.out : "standard output");
    return 1;
}

// Addresses are 32 bits wide: every byte shown or written must have one.
static void checkbase(size_t n) {
    if (uint64_t(dm.base) + uint64_t(n) <= 0x100000000u) return;
    usageerr("base " + hexh(dm.base, 4) + " leaves no room for " + std::to_string(n) +
             " bytes below 4 GiB");
}

// The S0 text: -n, else the module name of an object, else the file's base name.
static std::string hdrtext(const Input &in) {
    if (dm.hdr) return dm.hdr;
    if (in.isobj) return in.name;
    std::string s = in.fn;
    size_t cut = s.find_last_of("/\\");
    if (cut != std::string::npos) s = s.substr(cut + 1);
    cut = s.find('.', 1);
    return cut == std::string::npos ? s : s.substr(0, cut);
}

// A file name fit for a comment line: a control byte in it would end the comment.
static std::string plainname(std::string s) {
    for (char &c : s)
        if ((unsigned char)c < 0x20 || c == 0x7F) c = '?';
    return s;
}

// The comment lines that open a disassembly: what was read, with which profile.
static void disashead(const Input &in, const std::string &shown) {
    int n = dm.pro.nb_mnemo + 1;
    std::fprintf(dm.outf, "; %s: %zu bytes from %s, profile %s (%d %s)\n", plainname(in.fn).c_str(),
                 in.codelen, hexh(dm.base, 4).c_str(), plainname(shown).c_str(), n,
                 n == 1 ? "entry" : "entries");
    if (!in.isobj || !in.sizeok) return;
    std::string start = in.hasstart ? "start address " + hexh(in.start, 4) : "no start address";
    std::fprintf(dm.outf, "; module %s, %s\n", printable(in.name).c_str(), start.c_str());
}

// The code as the word formats see it, with the word that -w and -e set: 8 bits unless
// told, and little-endian, the order of every number that kelm writes.
static Wordimg wordimg(const Input &in, const uint8_t *b, size_t n) {
    Wordimg w;
    w.b = b, w.n = n, w.base = dm.base;
    w.bytes = dm.width ? dm.width / 8 : 1;
    w.big = dm.endian == 2;
    w.src = in.fn;
    std::string changed;
    w.name = dm.hdr ? std::string(dm.hdr) : cnameof(in.fn, &changed);
    if (dm.mode == m_carray && !changed.empty()) note("note: " + changed);
    return w;
}

// Everything but the profile check: read, decide, write.
static void product() {
    Input in;
    int isobj = dm.kind == k_obj || (dm.kind == k_auto && objname(dm.file));
    readinput(dm.file, isobj, &in);
    if (dm.mode == m_none) dm.mode = isobj ? m_dump : m_disasm;
    const uint8_t *b = codeof(in);
    size_t n = in.codelen;
    checkbase(n);
    Wordimg w = wordimg(in, b, n);
    if (wordmode(dm.mode)) checkwords(w, dm.mode);
    // the end record's address has 32 bits, like every address of the records
    uint32_t start = in.isobj && in.hasstart ? in.start : 0u;
    if (dm.mode == m_srec && uint64_t(dm.base) + start > 0xFFFFFFFFu)
        usageerr("base " + hexh(dm.base, 4) + " puts the start address " + hexh(start, 4) +
                 " past 4 GiB");
    if (dm.mode == m_disasm) {
        std::string shown;
        getprofile(&shown);
        openout();
        disashead(in, shown);
        disasm(b, n, dm.base, dm.outf);
        return;
    }
    openout();
    if (dm.mode == m_dump) showfile(in, dm.outf);
    if (wordmode(dm.mode)) wordout(w, dm.mode, dm.outf);
    if (dm.mode == m_ihex) ihex(b, n, dm.base, dm.outf);
    if (dm.mode == m_srec) {
        std::string hdr = hdrtext(in);
        if (hdr.size() > 252) usageerr("the S0 header text is longer than 252 characters");
        srec(b, n, dm.base, dm.base + start, hdr, dm.outf);
    }
}

// The profile check: the report goes to the output, the verdict to the status.
static int check() {
    FILE *f = openpro(dm.file, "no profile: INTER.PRO is neither in the current directory nor "
                               "along PATH");
    Proscan ps;
    scanpro(f, &ps);
    std::fclose(f);
    if (!dm.file) {
        // the profile that kelm finds: its own loader tells how many entries it keeps
        load(dm.pro);
        ps.nloaded = dm.pro.nb_mnemo + 1;
    }
    openout();
    return reportpro(dm.file ? dm.file : "INTER.PRO", ps, dm.outf);
}

int dumprun(int argc, char **argv) { return dumpwith(argc, argv, stdout, stderr); }

int dumpwith(int argc, char **argv, FILE *out, FILE *err) {
    dm = Dump();
    dm.outf = dm.conout = out;
    dm.conerr = err;
    int status = 0;
    try {
        dumpopts(argc, argv);
        status = dm.mode == m_check ? check() : (product(), dm.bad);
    } catch (const Fatal &f) {
        status = f.status;
    } catch (const std::bad_alloc &) {
        std::fputs("kelmdump: out of memory\n", dm.conerr);
        status = 6;
    }
    return closeout(status);
}

}  // namespace kelm
