// The parts of an object file, found by their positions, as kelm writes them.
#include "base/formats.h"
#include "base/text.h"
#include "platform/platform.h"
#include "reader/reader.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

namespace kelm {

static std::string num(size_t v) { return std::to_string(v); }

// The header: N, the name bytes present, and the size when all its 4 bytes are there.
// 0 when nothing after the header can be found.
static int parsehdr(Input *in) {
    const std::vector<uint8_t> &r = in->raw;
    if (r.empty()) {
        in->warns.push_back("the file is empty");
        return 0;
    }
    size_t n = r[0];
    in->hdrlen = int(n);
    if (n < ObjSizeLen) {
        in->warns.push_back("the header length " + num(n) + " is below 4: there is no image size");
        return 0;
    }
    size_t namelen = n - ObjLenBias;
    size_t have = r.size() - 1 < namelen ? r.size() - 1 : namelen;
    in->name.assign(r.begin() + 1, r.begin() + 1 + long(have));
    if (r.size() < n + 1) {
        in->warns.push_back("the file ends within its header: " + num(r.size()) + " of its " +
                            num(n + 1) + " bytes are present");
        return 0;
    }
    in->sizeok = 1;
    in->size = getint((const char *)r.data() + 1 + n - ObjSizeLen);
    in->codeat = n + 1;
    return 1;
}

// The symbol records between the code and the start address, at [p, end).
static void parserecs(Input *in, size_t p, size_t end) {
    const std::vector<uint8_t> &r = in->raw;
    char at[16];
    const size_t head = ObjValueLen + 1;  // the value and the length byte
    while (p + head <= end) {
        std::snprintf(at, sizeof at, "%zXH", p);
        size_t len = r[p + ObjValueLen];
        if (len < ObjLenBias) {
            in->warns.push_back(std::string("the symbol record at file offset ") + at +
                                " has the length byte " + num(len) + ", below 4");
            break;
        }
        if (p + head + (len - ObjLenBias) > end) {
            in->warns.push_back(std::string("the symbol record at file offset ") + at +
                                " runs past the start address");
            break;
        }
        Symrec s;
        s.at = p;
        s.value = uint16_t(r[p] | r[p + 1] << 8);
        s.name.assign(r.begin() + long(p + head), r.begin() + long(p + head + len - ObjLenBias));
        in->recs.push_back(s);
        p += head + len - ObjLenBias;
    }
    in->strayat = p;
    in->straylen = end - p;
    if (in->straylen && p + head > end)
        in->warns.push_back(num(in->straylen) +
                            " stray bytes before the start address form no symbol record");
}

// The parts of an object file are found by position alone: the header says how many
// code bytes follow, and the start address is the file's last two bytes.
void parseobj(Input *in) {
    in->hdrlen = -1;
    if (!parsehdr(in)) return;
    size_t avail = in->raw.size() - in->codeat;
    size_t want = in->size < 0 ? 0 : size_t(in->size);
    if (in->size < 0)
        in->warns.push_back("the image size " + std::to_string(in->size) +
                            " is negative: the image is empty");
    if (avail < want) {
        in->codelen = avail;
        in->warns.push_back("the file is shorter than its header says: " + num(want) +
                            " code bytes, only " + num(avail) + " present");
        return;
    }
    in->codelen = want;
    size_t rest = avail - want, end = in->raw.size();
    if (rest < ObjStartLen) {
        in->strayat = in->codeat + want;
        in->straylen = rest;
        in->warns.push_back("the file ends " + num(rest) + (rest == 1 ? " byte" : " bytes") +
                            " after its code: the 2-byte start address is missing");
        return;
    }
    in->hasstart = 1;
    in->start = uint16_t(in->raw[end - 2] | in->raw[end - 1] << 8);
    parserecs(in, in->codeat + want, end - ObjStartLen);
}

std::string cantopen(const char *fn) {
    return std::string(fn) + ": cannot open the file: " + std::strerror(errno ? errno : ENOENT);
}

int readraw(const char *fn, uint64_t max, Input *in, uint64_t *size, std::string *why) {
    in->fn = fn;
    errno = 0;
    FILE *f = dosopen(fn, "rb");
    if (!f) {
        *why = cantopen(fn);
        return -1;
    }
    int got = readbounded(f, max, &in->raw, size);
    int err = readfault(f, errno);
    std::fclose(f);
    if (got < 0) *why = std::string(fn) + ": read error: " + std::strerror(err);
    return got;
}

const uint8_t *codeof(const Input &in) { return in.raw.data() + in.codeat; }

std::string hexh(uint32_t v, int digits) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%0*X", digits, unsigned(v));
    std::string s = buf;
    if (s[0] > '9') s = "0" + s;
    return s + "H";
}

}  // namespace kelm
