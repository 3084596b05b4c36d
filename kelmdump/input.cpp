// Reading an input file, finding the parts of an object file, and showing them.
#include "base/fatal.h"
#include "base/formats.h"
#include "base/text.h"
#include "kelmdump/kelmdump.h"
#include "platform/platform.h"

#include <cerrno>
#include <cstring>
#include <string>

static const size_t rowlen = 16;  // bytes in one row of a dump

void readinput(const char *fn, int isobj, Input *in) {
    in->fn = fn;
    in->isobj = isobj;
    errno = 0;
    FILE *f = dosopen(fn, "rb");
    if (!f)
        fault(std::string(fn) + ": cannot open the file" +
              (errno ? std::string(": ") + std::strerror(errno) : std::string()));
    uint8_t buf[65536];
    size_t got;
    while ((got = std::fread(buf, 1, sizeof buf, f)) > 0)
        in->raw.insert(in->raw.end(), buf, buf + got);
    int failed = std::ferror(f);
    std::fclose(f);
    if (failed) fault(std::string(fn) + ": read error");
    if (isobj) {
        parseobj(in);
    } else {
        in->codeat = 0;
        in->codelen = in->raw.size();
    }
    for (const std::string &w : in->warns)
        warn(in->fn, w);
}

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

const uint8_t *codeof(const Input &in) { return in.raw.data() + in.codeat; }

int addrwidth(uint32_t base, size_t n) { return uint64_t(base) + n > 0x10000u ? 8 : 4; }

std::string printable(const std::string &s) {
    std::string o;
    for (unsigned char c : s) {
        if (c >= 0x20 && c <= 0x7E && c != '\\') {
            o += char(c);
            continue;
        }
        char esc[8];
        std::snprintf(esc, sizeof esc, "\\x%02X", unsigned(c));
        o += esc;
    }
    return o;
}

std::string hexh(uint32_t v, int digits) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%0*X", digits, unsigned(v));
    std::string s = buf;
    if (s[0] > '9') s = "0" + s;
    return s + "H";
}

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
