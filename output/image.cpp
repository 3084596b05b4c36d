// The binary image: the code bytes of the object file, without its header and records.
#include "base/fatal.h"
#include "base/text.h"
#include "listing/listing.h"
#include "output/output.h"
#include "platform/platform.h"
#include "state/state.h"
#include "symbols/symbols.h"

#include <cstdio>
#include <cstring>

namespace kelm {

static void shut() {
    as.img.objf.close();
    as.img.imgf.close();
}

// A file error of the image step ends the run; the image stays as far as it was written.
[[noreturn]] static void fail(const char *msg) {
    shut();
    fatalf(1, "%s", msg);
}

// Everything the run wrote must be on disk before its object file is read back; the
// listing is done with, and stdlst falls back to stdout so nothing closes it twice.
static void closeall() {
    lstflush();
    relclose();
    std::fflush(nullptr);
    if (as.stdlst != as.con.out) as.stdlst.close();
    as.stdlst = as.con.out;
}

// objfn cut at its first '.' from the second character on, with ".BIN"; a name whose only
// '.' is its first character has an empty base name, and so does its image.
static void imagename(char (&fn)[sizeof as.objfn]) {
    size_t len = strnlen(fn, sizeof fn - 1);
    size_t cut = len;
    for (size_t i = 1; i < len; i++) {
        if (fn[i] == '.') {
            cut = i;
            break;
        }
    }
    if (cut == len && len > 0 && fn[0] == '.') cut = 0;
    if (cut > sizeof fn - 5) cut = sizeof fn - 5;
    std::memcpy(fn + cut, ".BIN", 5);
}

std::string imagepath() {
    char fn[sizeof as.objfn];
    std::memcpy(fn, as.objfn, sizeof fn);
    imagename(fn);
    return dosout(fn);
}

// The size S from the header; -1 when the file ends within the header or its length byte
// leaves no room for a size (a header the writer never makes).
static int32_t getsize() {
    int n = std::getc(as.img.objf);
    if (n == EOF) return -1;
    unsigned char hdr[256];
    size_t got = std::fread(hdr, 1, size_t(n), as.img.objf);
    if (n < 4 || got < size_t(n)) return -1;
    return getint(reinterpret_cast<const char *>(hdr) + n - 4);
}

// The S bytes after the header, or as many of them as the object file holds.
static void copycode() {
    int32_t s = getsize();
    while (s > 0) {
        size_t want = size_t(s) < sizeof as.img.chunk ? size_t(s) : sizeof as.img.chunk;
        size_t got = std::fread(as.img.chunk, 1, want, as.img.objf);
        if (got && std::fwrite(as.img.chunk, 1, got, as.img.imgf) != got)
            fail("! File error on image file\n");
        if (got < want) break;
        s -= int32_t(got);
    }
}

void genasc() {
    closeall();
    stsync();
    as.img.objf = fsopen(dosout(as.objfn).c_str(), "rb");
    if (!as.img.objf) fail("! File error on object file\n");
    std::memcpy(as.tmpfn, as.objfn, sizeof as.objfn);
    imagename(as.objfn);
    stsync();
    as.img.imgf = openout(dosout(as.objfn).c_str());
    if (!as.img.imgf) fail("! File error on image file\n");
    copycode();
    // the last bytes of the image reach the disk only here, and may fail here too
    if (std::fflush(as.img.imgf) != 0) fail("! File error on image file\n");
    shut();
    fsremove(dosout(as.tmpfn).c_str());
}

}  // namespace kelm
