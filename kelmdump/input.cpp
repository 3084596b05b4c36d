// Reading an input file and showing it; reader/ finds the parts of an object file.
#include "base/fatal.h"
#include "base/formats.h"
#include "base/text.h"
#include "kelmdump/kelmdump.h"
#include "platform/platform.h"

#include <cerrno>
#include <cstring>
#include <string>

namespace kelm {

// Loads one input file into an Input and prints it as a readable report. readinput comes first: it
// fills the raw bytes and settles where the code lies, through parseobj for an object file or as
// the whole file for an image. showfile then picks the layout by isobj; showobj stops at the first
// header part that the file lacks and calls showtail only when the code is complete. Code rows are
// addressed from the global dm.base, stray bytes by their file offset.
static const size_t rowlen = 16;  // bytes in one row of a dump

void readinput(const char *fn, int isobj, Input *in) {
    in->isobj = isobj;
    uint64_t size = 0;
    std::string why;
    int got = readraw(fn, ObjMaxBytes, in, &size, &why);
    // A negative result comes with its reason in why, a positive one means the file is over the
    // limit. fault does not return, so the code below runs only on a file read whole.
    if (got < 0) fault(why);
    if (got > 0)
        fault(std::string(fn) + ": the file is longer than " + std::to_string(ObjMaxBytes) +
              " bytes, the most that the 32-bit sizes of kelm's files allow");
    if (isobj) {
        parseobj(in);
    } else {
        in->codeat = 0;
        in->codelen = in->raw.size();
    }
    // Each warning marks the run as failed but does not end it, so a damaged object file is still
    // shown.
    for (const std::string &w : in->warns)
        warn(in->fn, w);
}

// The sum needs 64 bits: base FFFFFFF0H with 16 bytes gives 100000000H, which would wrap to 0 and
// choose 4 digits. Base FF00H with 100H bytes gives exactly 10000H and keeps 4, as the last byte
// is at FFFFH.
int addrwidth(uint32_t base, size_t n) { return uint64_t(base) + n > 0x10000u ? 8 : 4; }

void hexdump(const uint8_t *b, size_t n, uint32_t addr, int width, FILE *f) {
    for (size_t row = 0; row < n; row += rowlen) {
        size_t len = n - row < rowlen ? n - row : rowlen;
        std::fprintf(f, "  %0*X ", width, unsigned(addr + uint32_t(row)));
        char text[rowlen + 1];
        for (size_t i = 0; i < rowlen; i++) {
            if (i == rowlen / 2) std::fputc(' ', f);
            if (i < len) {
                std::fprintf(f, " %02X", unsigned(b[row + i]));
                text[i] = b[row + i] >= 0x20 && b[row + i] <= 0x7E ? char(b[row + i]) : '.';
            } else {
                // Blanks as wide as a printed byte keep the text column aligned in a short last
                // row: 20 bytes make a row of 16 and one of 4.
                std::fputs("   ", f);
            }
        }
        text[len] = 0;
        std::fprintf(f, "  |%s|\n", text);
    }
}

// The symbol records and the stray bytes after them, then the start address.
static void showtail(const Input &in, FILE *f) {
    std::fprintf(f, "symbol records:  %zu (entries or externals)\n", in.recs.size());
    for (const Symrec &s : in.recs)
        std::fprintf(f, "  %04XH  %s\n", unsigned(s.value), printable(s.name).c_str());
    if (in.straylen) {
        std::fprintf(f, "stray bytes:     %zu, at file offset %s\n", in.straylen,
                     hexh(uint32_t(in.strayat), 4).c_str());
        // The width follows the size of the whole file, since these addresses are file offsets.
        hexdump(in.raw.data() + in.strayat, in.straylen, uint32_t(in.strayat),
                addrwidth(0, in.raw.size()), f);
    }
    if (in.hasstart)
        std::fprintf(f, "start address:   %04XH\n", unsigned(in.start));
    else
        std::fprintf(f, "start address:   missing\n");
}

// An object file, part by part, as far as its bytes go.
static void showobj(const Input &in, FILE *f) {
    std::fprintf(f, "object file %s, %zu bytes\n", in.fn.c_str(), in.raw.size());
    if (in.hdrlen < 0) return;
    std::fprintf(f, "header length:   %d\n", in.hdrlen);
    if (in.hdrlen < 4) return;
    std::fprintf(f, "module name:     %s\n", printable(in.name).c_str());
    if (!in.sizeok) {
        std::fprintf(f, "image size:      missing\n");
        return;
    }
    std::fprintf(f, "image size:      %d (%s)\n", in.size, hexh(uint32_t(in.size), 4).c_str());
    std::fprintf(f, "code:            %zu bytes\n", in.codelen);
    hexdump(codeof(in), in.codelen, dm.base, addrwidth(dm.base, in.codelen), f);
    // A negative size counts as 0 here; cast to size_t directly it would become a huge number that
    // no code length matches.
    if (in.codelen == size_t(in.size < 0 ? 0 : in.size))
        showtail(in, f);
    else
        std::fprintf(f, "symbol records:  missing\nstart address:   missing\n");
}

void showfile(const Input &in, FILE *f) {
    if (in.isobj) {
        showobj(in, f);
        return;
    }
    std::fprintf(f, "image %s, %zu bytes\n", in.fn.c_str(), in.codelen);
    hexdump(codeof(in), in.codelen, dm.base, addrwidth(dm.base, in.codelen), f);
}

}  // namespace kelm
