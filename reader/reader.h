// Reading back what kelm writes, for the programs that look into its products or run them
// (the inspector, the machine): the parts of an object file, found by their positions, and
// instructions decoded through the profile tables as pass 2 wrote them.
#pragma once

#include "base/protable.h"

#include <cstddef>
#include <cstdint>
#include <getopt.h>
#include <string>
#include <vector>

namespace kelm {

// One symbol record of an object file; an entry and an external look alike.
struct Symrec {
    size_t at = 0;       // file offset of the record
    uint16_t value = 0;  // the symbol's value, low 16 bits
    std::string name;    // its name bytes as stored
};

// An input file as read, with the parts of an object file found by their positions.
struct Input {
    std::string fn;                    // the name the user gave
    std::vector<uint8_t> raw;          // every byte of the file
    int isobj = 0;                     // 1 when it is read as an object file
    int hdrlen = 0;                    // the header length byte N; -1 when the file is empty
    std::string name;                  // the module name bytes present
    int sizeok = 0;                    // the header holds its 4 size bytes
    int32_t size = 0;                  // the image size S that the header gives
    size_t codeat = 0;                 // offset of the first code byte
    size_t codelen = 0;                // code bytes present (for an image: the whole file)
    std::vector<Symrec> recs;          // the symbol records
    size_t strayat = 0, straylen = 0;  // bytes before the start address that form no record
    int hasstart = 0;                  // the file ends with a start address
    uint16_t start = 0;                // that start address
    std::vector<std::string> warns;    // each way the file departs from what kelm writes
};

// For each opcode byte the entry of a profile's tables that decodes it, -1 when none.
struct Opmap {
    const Profile *pro;  // the tables the entries are of
    int ent[256];
};

// Reads the file fn whole into in->raw, at most max bytes of it: 0 when it is read, 1 when it
// holds more (*size is its length when that is known, else 0), -1 when it cannot be
// opened or read (*why: "FN: cannot open the file: REASON" or "FN: read error: REASON").
int readraw(const char *fn, uint64_t max, Input *in, uint64_t *size, std::string *why);
// "FN: cannot open the file: REASON", with errno's reason.
std::string cantopen(const char *fn);
// Finds the parts of an object file in in->raw; every departure goes to in->warns.
void parseobj(Input *in);
// The bytes that an image of the input holds: the object's code, or the whole file.
const uint8_t *codeof(const Input &in);
// v in hexadecimal with kelm's H suffix, at least digits digits, a 0 before a letter.
std::string hexh(uint32_t v, int digits);

// Maps each opcode byte to the entry of p that a source line can name; map refers to p.
void mapops(const Profile &p, Opmap *map);
// Decodes the instruction at b[at] (address addr) as pass 2 wrote it; its length, or 0.
size_t decode(const Opmap &map, const uint8_t *b, size_t n, size_t at, uint32_t addr,
              std::string *text);
// Number of bytes that pass 1 reserves for an entry.
int size1(int16_t data, int16_t form);
// Number of bytes that pass 2 writes for an entry.
int size2(int16_t data, int16_t form);
// Number of bytes that an entry's operand kinds call for, opcode included.
int sizekinds(int16_t form);

// getopt_long's short options made from its long table: "-" hands each operand back in its
// place, so options and operands mix without argv being permuted; ":" tells a missing
// value apart from an unknown option.
std::string optletters(const option *longopts);
// What getopt_long refused in word (c is '?' or ':', letter its optopt), in getopt's words.
std::string optrefusal(const option *longopts, int c, const char *word, int letter);

}  // namespace kelm
