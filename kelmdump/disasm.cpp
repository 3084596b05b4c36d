// Disassembly: each opcode byte read back through the profile, as kelm's pass 2 wrote it.
#include "base/fatal.h"
#include "base/formats.h"
#include "base/text.h"
#include "kelmdump/kelmdump.h"
#include "platform/platform.h"
#include "profile/profile.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

namespace kelm {

// Turns a memory image into an assembly listing, using an opcode table built from a profile.
// getprofile fills dm.pro and must run before disasm, which derives dm.optab from it. disasm then
// walks the image by instruction length and passes each statement with its bytes to putline.
static const size_t commentcol = 32;  // where the address and the bytes start on a line

// One line: the statement, then its address and bytes as a comment.
static void putline(std::string s, const uint8_t *b, size_t len, uint32_t addr, int width, int data,
                    FILE *f) {
    // A statement of 32 characters or more still gets one space; the test also keeps the unsigned
    // subtraction from wrapping.
    s += std::string(s.size() < commentcol ? commentcol - s.size() : 1, ' ');
    std::fprintf(f, "%s; %0*X ", s.c_str(), width, unsigned(addr));
    for (size_t k = 0; k < len; k++)
        std::fprintf(f, " %02X", unsigned(b[k]));
    if (data && b[0] >= 0x20 && b[0] <= 0x7E) std::fprintf(f, "  '%c'", b[0]);
    std::fputc('\n', f);
}

void disasm(const uint8_t *b, size_t n, uint32_t base, FILE *f) {
    mapops(dm.pro, &dm.optab);
    int width = addrwidth(base, n);
    for (size_t at = 0; at < n;) {
        uint32_t addr = base + uint32_t(at);
        std::string s;
        size_t len = decode(dm.optab, b, n, at, addr, &s);
        if (!len) s = "        DB      " + hexh(b[at], 2);
        // A len of 0 marks a byte that did not decode, and putline needs that as its data flag, so
        // len becomes 1 only afterwards, which keeps the loop advancing.
        putline(s, b + at, len ? len : 1, addr, width, !len, f);
        if (!len) len = 1;
        at += len;
    }
    std::fprintf(f, "        END\n");
}

FILE *openpro(const char *name, const char *none) {
    errno = 0;
    FILE *f = name ? dosopen(name, "r") : openprofile("INTER.PRO");
    if (!f && !name) fault(none);
    if (!f) fault(cantopen(name));
    int over = 0;
    if (!(f = boundtext(f, ProMaxBytes, &over)))
        fault(std::string(name ? name : "INTER.PRO") + ": the profile is larger than 1 MiB (" +
              std::to_string(ProMaxBytes) + " bytes)");
    return f;
}

void getprofile(std::string *shown) {
    FILE *f = openpro(dm.profile, "no profile: INTER.PRO is neither in the current directory "
                                  "nor along PATH; give one with -p");
    if (dm.profile) {
        Proscan ps;
        scanpro(f, &ps);
        std::fclose(f);
        fillpro(ps, &dm.pro);
        *shown = dm.profile;
        return;
    }
    // INTER.PRO was opened only for openpro's checks that it exists and fits the size limit; load
    // takes no file handle.
    std::fclose(f);
    load(dm.pro);
    *shown = "INTER.PRO";
}

}  // namespace kelm
