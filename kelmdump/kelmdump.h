// The inspector: shows, disassembles and converts the object files and images that kelm
// writes, and checks instruction profiles against what kelm's loader makes of them.
#pragma once

#include "profile/profile.h"
#include "reader/reader.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace kelm {

// What a run of the inspector does.
enum Mode {
    m_none,
    m_dump,
    m_disasm,
    m_ihex,
    m_srec,
    m_check,
    m_vmem,
    m_mif,
    m_coe,
    m_logisim,
    m_carray
};
// What the input file is taken for.
enum Kind { k_auto, k_obj, k_bin };

// The settings of one run and its products.
struct Dump {
    int mode;             // one of Mode; m_none until an option or the file type decides
    int kind;             // one of Kind
    const char *file;     // the input file, or the profile to check
    const char *profile;  // the profile given with -p; null to search as kelm does
    const char *out;      // the output file given with -o; null for standard output
    const char *hdr;      // the S0 text or the C array's name given with -n; null for the default
    uint32_t base;        // address of the first code byte in everything shown or written
    int fmtopt;           // the mode was chosen with -f
    int width;            // the word's bits given with -w (8, 16 or 32); 0 when not given
    int endian;           // 1 for --endian=little, 2 for big; 0 when not given
    FILE *outf;           // where the product goes
    // the console: the product without -o, the help and the version; every message
    FILE *conout = stdout, *conerr = stderr;
    int bad;      // a warning was given: the run ends with status 1
    Profile pro;  // the profile of -d, and the one kelm would find for -c
    // for each opcode byte the entry that disassembles it; built from the tables as they
    // stand when disasm starts, since the profile may have changed since
    Opmap optab;
};

extern Dump dm;

// One whole run of the inspector with this command line, on the standard streams; returns
// the exit status.
int dumprun(int argc, char **argv);
// dumprun with the console's two streams given: nothing reaches the standard streams.
int dumpwith(int argc, char **argv, FILE *out, FILE *err);

// A format of -f: its name, what it is, and whether it writes words (-w and -e apply).
struct Dumpformat {
    const char *name;
    int mode;  // one of Mode
    const char *what;
    const char *ext;  // the extension its tools expect of a file's name ("HEX")
};
// ORDER: as the help text lists them.
extern const Dumpformat dumpfmts[];
extern const size_t ndumpfmts;
// Reads the command line into dm; ends the run with status 2 on a usage error.
void dumpopts(int argc, char **argv);
// Reports a usage error on stderr and ends the run with status 2.
[[noreturn]] void usageerr(const std::string &msg);
// Reports a fault on stderr and ends the run with status 1.
[[noreturn]] void fault(const std::string &msg);
// Reports a warning about the input on stderr and marks the run as failed.
void warn(const std::string &fn, const std::string &msg);
// Writes "kelmdump: msg" on stderr; the run goes on, and its status stays.
void note(const std::string &msg);

// Reads the whole file fn as raw bytes into in; ends the run when it cannot be read.
void readinput(const char *fn, int isobj, Input *in);
// Shows an object file's header, code, symbol records and start address, or an image's dump.
void showfile(const Input &in, FILE *f);
// Writes n bytes as hexadecimal dump rows, the first at address addr.
void hexdump(const uint8_t *b, size_t n, uint32_t addr, int width, FILE *f);
// Number of hexadecimal digits that every address from base to base+n shows in.
int addrwidth(uint32_t base, size_t n);

// The profile name, or INTER.PRO as kelm finds it, opened as a text of at most ProMaxBytes;
// the run ends with a fault when it cannot be read (none: the message when none is found).
FILE *openpro(const char *name, const char *none);
// Loads the profile for disassembly: the file given with -p, or INTER.PRO as kelm finds it.
void getprofile(std::string *shown);
// Writes a disassembly of the n bytes at b that kelm reassembles into the same bytes.
void disasm(const uint8_t *b, size_t n, uint32_t base, FILE *f);

// Writes n bytes at address base as Intel HEX records, then the end-of-file record.
void ihex(const uint8_t *b, size_t n, uint32_t base, FILE *f);
// Writes n bytes at base as S-records: header hdr, data records, the end record with start.
void srec(const uint8_t *b, size_t n, uint32_t base, uint32_t start, const std::string &hdr,
          FILE *f);

// The code as a memory of words: what the word formats write.
struct Wordimg {
    const uint8_t *b = nullptr;  // the code bytes
    size_t n = 0;                // how many
    int bytes = 1;               // bytes in a word: 1, 2 or 4
    int big = 0;                 // 1 when a word's first byte is its most significant
    uint32_t base = 0;           // address of the first code byte, a multiple of bytes
    std::string src;             // the input's name, for the first comment line
    std::string name;            // the C array's name
};

// 1 for the modes that write words: every conversion but Intel HEX and S-records.
int wordmode(int mode);
// Number of words that the code fills, the last one padded with zero bytes.
size_t nwords(const Wordimg &w);
// Word i of the code as the byte order reads it.
uint32_t wordat(const Wordimg &w, size_t i);
// Ends the run with a usage error when format mode cannot write w: a base off the word.
void checkwords(const Wordimg &w, int mode);
// Writes w as Verilog $readmemh text: the word address of the base, then the words.
void vmem(const Wordimg &w, FILE *f);
// Writes w as a Quartus Memory Initialization File from word 0 through the code.
void mif(const Wordimg &w, FILE *f);
// Writes w as a Vivado coefficient file: every word from word 0 through the code.
void coe(const Wordimg &w, FILE *f);
// Writes w as a Logisim "v2.0 raw" image from word 0, runs of four or more as N*value.
void logisim(const Wordimg &w, FILE *f);
// Writes w as a C array of uint8_t, uint16_t or uint32_t with its length and base.
void carray(const Wordimg &w, FILE *f);
// Writes w in the word format of mode.
void wordout(const Wordimg &w, int mode, FILE *f);
// Why the C array may not be named s, beginning "it is"; empty when it may: an identifier
// that clashes with nothing of C's.
std::string cbadname(const std::string &s);
// 1 when s may name the C array.
int cname(const std::string &s);
// The C array's name made from the file name fn: its base name as a C identifier; when a
// clash changed it, what was changed and why goes to *note.
std::string cnameof(const std::string &fn, std::string *note = nullptr);

}  // namespace kelm
