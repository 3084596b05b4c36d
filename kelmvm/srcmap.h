// The source map that kelm -G writes, read back for the debuggers: which statement emitted
// the bytes at an address, the addresses a source line emitted, the program's symbols.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace kelm {

inline constexpr int MapVersion = 1;  // the layout this reader knows

// A place in a source file: its name as the map gives it, the physical line (from 1) and
// -E's column (0 when unknown).
struct Srcpos {
    std::string file;
    int line = 0;
    int column = 0;
};

// A range of bytes one statement emitted.
struct Maprange {
    uint32_t address = 0;
    uint32_t length = 0;
    enum Kind { Code, Data, Space } kind = Code;
    std::string bytes;  // raw bytes; empty for Space
    Srcpos at;          // the statement, as -E reports it
    // a line of a macro's expansion: the call, the macro and the body line
    int expanded = 0;
    Srcpos call;
    std::string macro;
    int bodyline = 0;
    // Where a person looks for it: the call for a line of an expansion, else the statement.
    const Srcpos &shown() const { return expanded ? call : at; }
};

struct Mapsymbol {
    std::string name;
    int32_t value = 0;
    enum Kind { Label, Entry, Equ, Set, External } kind = Label;
    bool relocatable = false;
    std::string file;  // empty when defined nowhere in a file (-D, an external)
    int line = 0;
};

struct Srcmap {
    int version = 0;
    std::string directory;           // the run's working directory
    std::vector<std::string> files;  // every file read, in the order first read
    std::string image;               // the image's name
    uint32_t size = 0, start = 0;
    std::vector<Maprange> ranges;    // in the order emitted
    std::vector<Mapsymbol> symbols;  // in the symbol file's order
    std::vector<uint32_t> byaddr;    // ranges' indices by address, then by order emitted
    std::vector<uint32_t> reach;     // reach[k]: the highest end of byaddr[0..k]

    // The range that holds the byte at a, the last emitted of those that do; null for none.
    const Maprange *at(uint32_t a) const;
    // The range that begins at a, the first emitted of those that do; null for none.
    const Maprange *begins(uint32_t a) const;
    // The index in files of the file that name means: the name as the map has it, else the
    // same name without regard to case, else one whose last component is name's (when only
    // one is); -1 for none.
    int file(const std::string &name) const;
    // The start address of every range of code or data shown at file:line (a call's line
    // holds its whole expansion), in address order, without repeats.
    std::vector<uint32_t> addresses(const std::string &file, int line) const;
    // The first line at or after line in file that shows a range of code or data; 0 for none.
    int codeline(const std::string &file, int line) const;
    // The symbol of that name (without regard to case unless casesens); null for none.
    const Mapsymbol *symbol(const std::string &name, int casesens = 0) const;
};

// Reads the map from its JSON text into m; 0 and why when it is no map of this version.
int parsemap(const std::string &text, Srcmap *m, std::string *why);
// Reads the map file fn (a DOS-style name, as kelm writes it); 0 and why, the file named.
int readmap(const char *fn, Srcmap *m, std::string *why);

}  // namespace kelm
