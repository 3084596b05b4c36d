// Intel HEX and Motorola S-records: the formats that device programmers and emulators load.
#include "kelmdump/kelmdump.h"

#include <string>

namespace kelm {

static const size_t reclen = 16;  // data bytes in a full record

// One Intel HEX record: its bytes after the colon, with the checksum that makes their
// sum 0 modulo 256.
static void hexrec(int type, uint32_t addr, const uint8_t *b, size_t n, FILE *f) {
    uint8_t head[4] = {uint8_t(n), uint8_t(addr >> 8), uint8_t(addr), uint8_t(type)};
    unsigned sum = 0;
    std::fputc(':', f);
    for (uint8_t c : head) {
        std::fprintf(f, "%02X", unsigned(c));
        sum += c;
    }
    for (size_t k = 0; k < n; k++) {
        std::fprintf(f, "%02X", unsigned(b[k]));
        sum += b[k];
    }
    std::fprintf(f, "%02X\n", (0x100u - (sum & 0xFFu)) & 0xFFu);
}

void ihex(const uint8_t *b, size_t n, uint32_t base, FILE *f) {
    uint32_t upper = 0;
    for (size_t at = 0; at < n;) {
        uint32_t addr = base + uint32_t(at);
        if (addr >> 16 != upper) {
            upper = addr >> 16;
            uint8_t ela[2] = {uint8_t(upper >> 8), uint8_t(upper)};
            hexrec(4, 0, ela, 2, f);
        }
        // a record's 16-bit address must not wrap inside it
        size_t len = n - at < reclen ? n - at : reclen;
        size_t room = 0x10000u - (addr & 0xFFFFu);
        if (len > room) len = room;
        hexrec(0, addr & 0xFFFFu, b + at, len, f);
        at += len;
    }
    hexrec(1, 0, nullptr, 0, f);
}

// One S-record: the type digit, the count of the bytes after it, the address in abytes
// bytes, the data, and the ones' complement of the sum as checksum.
static void srecord(int type, int abytes, uint32_t addr, const uint8_t *b, size_t n, FILE *f) {
    unsigned count = unsigned(abytes) + unsigned(n) + 1u, sum = count;
    std::fprintf(f, "S%d%02X", type, count);
    for (int k = abytes - 1; k >= 0; k--) {
        unsigned c = (addr >> (8 * k)) & 0xFFu;
        std::fprintf(f, "%02X", c);
        sum += c;
    }
    for (size_t k = 0; k < n; k++) {
        std::fprintf(f, "%02X", unsigned(b[k]));
        sum += b[k];
    }
    std::fprintf(f, "%02X\n", ~sum & 0xFFu);
}

void srec(const uint8_t *b, size_t n, uint32_t base, uint32_t start, const std::string &hdr,
          FILE *f) {
    uint32_t top = n ? base + uint32_t(n - 1) : base;
    if (start > top) top = start;
    int abytes = top <= 0xFFFFu ? 2 : top <= 0xFFFFFFu ? 3 : 4;
    srecord(0, 2, 0, (const uint8_t *)hdr.data(), hdr.size(), f);
    for (size_t at = 0; at < n; at += reclen) {
        size_t len = n - at < reclen ? n - at : reclen;
        srecord(abytes - 1, abytes, base + uint32_t(at), b + at, len, f);
    }
    srecord(11 - abytes, abytes, start, nullptr, 0, f);
}

}  // namespace kelm
