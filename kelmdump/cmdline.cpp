// The inspector's command line and its help text.
#include "base/fatal.h"
#include "base/text.h"
#include "kelmdump/kelmdump.h"
#include "reader/reader.h"

#include <cstdlib>
#include <cstring>
#include <getopt.h>
#include <string>
#include <vector>

namespace kelm {

// Turns the words of argv into the settings record dm. dumpopts drives the work: getopts walks the
// words, setopt stores one option at a time in dm, checkword tests the combinations once all
// options are known, and the operands are settled last. In those tests a zero or null field means
// the option was not given, so dm must start out that way, with conout and conerr already set. A
// refusal ends in usageerr, and the code behind each call relies on quit not returning.
Dump dm;

// One literal written by fputs and not used as a printf format, so a percent sign in it would need
// no doubling. It repeats facts held in code below, such as the format names, the three widths,
// the address limit and the exit statuses; change both together.
static const char helptext[] =
    "Usage: kelmdump [OPTION]... FILE\n"
    "       kelmdump --check-profile [OPTION]... [PROFILE]\n"
    "Show, disassemble or convert an object file (.OBJ) or a binary image (.BIN)\n"
    "written by kelm, or check an instruction profile (INTER.PRO).\n"
    "\n"
    "FILE is read as an object file when its name ends in .OBJ (in any letter case)\n"
    "and as an image otherwise; -t decides instead. Without a mode option an object\n"
    "file is shown (-D) and an image is disassembled (-d).\n"
    "\n"
    "Modes (at most one):\n"
    "  -D, --dump           show the file: for an object file its module name, image\n"
    "                       size, code as a hexadecimal dump, symbol records and\n"
    "                       start address; for an image its size and a dump\n"
    "  -d, --disassemble    disassemble the code with the instruction profile\n"
    "  -x, --ihex           convert the code to Intel HEX\n"
    "  -s, --srec           convert the code to Motorola S-records\n"
    "  -f, --format=FORMAT  convert the code to FORMAT: ihex (as -x), srec (as -s),\n"
    "                       vmem (Verilog $readmemh), mif (Quartus), coe (Vivado),\n"
    "                       logisim (Logisim \"v2.0 raw\") or c (a C array)\n"
    "  -c, --check-profile  check the profile PROFILE (by default INTER.PRO, found as\n"
    "                       kelm finds it) and report every problem with its line\n"
    "\n"
    "Options:\n"
    "  -p, --profile=FILE   the instruction profile for -d and -c (by default\n"
    "                       INTER.PRO in the current directory, else in the first\n"
    "                       directory along PATH that holds one, as kelm finds it)\n"
    "  -b, --base=ADDR      address of the first code byte (default 0) in every\n"
    "                       address shown or written; ADDR is decimal, hexadecimal\n"
    "                       with 0x in front or H behind, at most 0FFFFFFFFH\n"
    "  -o, --output=FILE    write to FILE instead of standard output\n"
    "  -t, --type=TYPE      read FILE as TYPE: obj (an object file) or bin (an image)\n"
    "  -n, --name=TEXT      the text of the S0 header record (by default the module\n"
    "                       name of an object file, the base name of an image file);\n"
    "                       with -f c the array's name, a C identifier that\n"
    "                       clashes with nothing of C's (below); with another mode\n"
    "                       it is not used, and a warning says so\n"
    "  -w, --width=BITS     the word of vmem, mif, coe, logisim and c: 8 (default),\n"
    "                       16 or 32 bits\n"
    "  -e, --endian=ORDER   the byte order of a wider word: little (default), the\n"
    "                       first byte the least significant, or big\n"
    "  -h, --help           show this help and exit\n"
    "  -V, --version        show the version and exit\n"
    "Options and operands may come in any order; -- ends the options. Short options\n"
    "may be grouped (-dp INTER.PRO); a value may follow its option in the same word\n"
    "(-b100H, --base=100H) or in the next one. Long options may be shortened while\n"
    "they stay unambiguous.\n"
    "\n"
    "Object files:\n"
    "  kelm leaves the object file of a run that found errors. It is read by the\n"
    "  positions of its parts: byte 0 is the header length N, then N-4 bytes of the\n"
    "  module name and the 4-byte image size S (little-endian), S code bytes, the\n"
    "  symbol records (a 2-byte value, a length byte j+4 and j name bytes; an entry\n"
    "  and an external record look alike), and the start address in the last 2\n"
    "  bytes. A file shorter than its header says, or whose records do not fit before\n"
    "  the start address, is shown as far as it goes, with a warning. A name byte\n"
    "  outside 20H-7EH, and the backslash, show as \\xNN. Disassembly and conversion\n"
    "  use the code bytes of an object file and every byte of an image.\n"
    "\n"
    "Disassembly:\n"
    "  One line per instruction: the statement, then a comment with its address and\n"
    "  bytes; a first comment line names the file and the profile. The entry for an\n"
    "  opcode byte is the first one in the profile with that opcode (its low 8 bits)\n"
    "  among the entries that a source line can name: an entry whose mnemonic an\n"
    "  earlier entry holds, is longer than 10 characters, holds a byte outside\n"
    "  21H-7EH, a colon or a comma, or is MACRO or ENDM, is passed over. The operands\n"
    "  are read as kelm's second pass writes them: bytes, words and longs in\n"
    "  hexadecimal with the H suffix, 2, 4 or 8 digits (0FFH, 1234H, 12345678H), a\n"
    "  relative word as the address it reaches (the word's address + 2 + its signed\n"
    "  value; below 0, plus 10000H), an operand of kind 0 as 0. An entry whose length\n"
    "  disagrees with its operand kinds is read by the bytes that the second pass\n"
    "  writes for it: an operand cut short shows the bytes it has, and an entry of\n"
    "  length 0 takes 16 bytes. A byte that starts no instruction, or one longer\n"
    "  than the bytes left, is shown as data: DB and its value, and the character in\n"
    "  the comment when it is printable. The text ends with END. With base 0, kelm\n"
    "  assembles it into the same bytes, unless the profile makes a mnemonic of DB\n"
    "  or END, or holds an entry that the two passes size differently (-c reports\n"
    "  both); with another base, relative words reach other addresses.\n"
    "\n"
    "Conversions:\n"
    "  Intel HEX: data records of 16 bytes (a record ends early at a 64 KiB\n"
    "  boundary), an extended linear address record (type 04) whenever the upper 16\n"
    "  bits of the address change, and the end-of-file record.\n"
    "  S-records: the S0 header record, data records of 16 bytes, S1, S2 or S3 as\n"
    "  the highest address needs 16, 24 or 32 bits, and the matching S9, S8 or S7\n"
    "  end record with the start address: the base plus the start address of an\n"
    "  object file, or the base for an image. Lines end with a line feed.\n"
    "  -w and -e are a usage error with these two, which hold bytes.\n"
    "\n"
    "Word formats:\n"
    "  The code is read as words of -w bits in the order of -e; the last word of a\n"
    "  code whose length is not a multiple of the word is padded with zero bytes.\n"
    "  The base must be a multiple of the word's bytes; word addresses are the byte\n"
    "  address over the word's bytes. Each text opens with a comment naming the\n"
    "  file, its bytes, base, words and order (Logisim's has none: its first line\n"
    "  names the format). Lines hold 16 bytes' worth of words.\n"
    "  vmem: the word address of the base as @ADDR, then the words in hexadecimal.\n"
    "  mif: DEPTH (the words from word 0 through the last word of the code), WIDTH,\n"
    "  ADDRESS_RADIX=HEX and DATA_RADIX=HEX, then CONTENT BEGIN, the words below\n"
    "  the base as one range [0..N] of zeros, one ADDR : WORD; line a word, END;.\n"
    "  coe: memory_initialization_radix=16; and memory_initialization_vector= with\n"
    "  every word from word 0, zeros below the base, between commas, ending in ;.\n"
    "  An empty code at base 0 makes one zero word in mif and coe, which take no\n"
    "  memory of no words.\n"
    "  logisim: the line v2.0 raw, then every word from word 0 in lower-case\n"
    "  hexadecimal, a run of 4 or more equal words as N*WORD (N in decimal).\n"
    "  coe and logisim are refused for more than 16777216 words from word 0.\n"
    "  c: a comment, #include <stdint.h>, NAME_LEN (the number of words) and\n"
    "  NAME_BASE (the base, a byte address), then static const uint8_t, uint16_t\n"
    "  or uint32_t NAME[N] = {...}; with the words as -e reads them. NAME is -n, else\n"
    "  the file's base name up to its first dot, other characters than letters,\n"
    "  digits and _ made _, img_ in front of a digit; the macros spell it in upper\n"
    "  case. A name must not clash with C: no keyword, no reserved name (a leading\n"
    "  _), no name of <stdint.h>, <stddef.h> or <stdio.h> (with the int.._t,\n"
    "  uint.._t and INT.._MAX-like names kept for <stdint.h>, and POSIX's additions\n"
    "  to <stdio.h>). A clashing -n is a usage error; a clashing name made from the\n"
    "  file is changed, with a note on standard error: img in front of a leading _,\n"
    "  else _ behind (uint8_t.BIN gives uint8_t_). An empty code is an array of one\n"
    "  zero word, as C has no empty array; NAME_LEN is 0.\n"
    "\n"
    "Profile check:\n"
    "  The profile is read by the rules of kelm's loader, and every problem is\n"
    "  reported as PROFILE:LINE: text on standard output: a line at which loading\n"
    "  stops (fewer than four fields, or a fourth field without its trailing blank),\n"
    "  a tab or another byte outside 21H-7EH taken into a field, a field that is\n"
    "  not a hexadecimal number or holds more than 16 bits, an opcode above FF, a\n"
    "  mnemonic longer than 10 characters or one that no source line can write,\n"
    "  entries past the 255th, a line longer than 253 characters or holding a NUL\n"
    "  byte, a last line without its line end; an entry whose length disagrees with\n"
    "  its operand kinds (it assembles to different sizes in the two passes, or its\n"
    "  operands are cut short); a mnemonic shadowed by an earlier entry, or hiding\n"
    "  one of the directives DL DW DB DS DF SET EQU END INCLUDE BINCLUDE $DATE_TIME\n"
    "  $LINE $MODULE, or the macro keywords MACRO and ENDM. A last line, PROFILE: N\n"
    "  entries loaded, then sound or the number of problems, ends the report.\n"
    "\n"
    "Exit status:\n"
    "  0  done; a checked profile is sound\n"
    "  1  a file cannot be read or written, the input is malformed (after what could\n"
    "     be shown), no profile was found, or a checked profile is not sound\n"
    "  2  a usage error; an empty file name among them\n"
    "  6  memory ran out\n"
    "An input is read no further than 4294967295 bytes (32-bit sizes), a profile no\n"
    "further than 1 MiB; longer ones are refused.\n"
    "Errors and warnings go to standard error, each on a line that begins with\n"
    "\"kelmdump: \"; the product (the dump, the disassembly, the records, the\n"
    "report of -c) goes to standard output or to the file given with -o.\n";

// Writes the help text to f.
static void dumphelp(FILE *f) { std::fputs(helptext, f); }

// Ends the run with status 2. Callers put no return behind it: badopt is even declared noreturn on
// the strength of this, and getopts would use a refused word as an option if it came back.
void usageerr(const std::string &msg) {
    // The message goes in as an argument of %s, so a percent sign in a user's file name or option
    // value prints as it is.
    std::fprintf(dm.conerr, "kelmdump: %s\nTry 'kelmdump --help' for more information.\n",
                 msg.c_str());
    quit(2);
}

// Ends the run with status 1 and without the hint at --help, which would be of no use when a file
// or its contents are at fault.
void fault(const std::string &msg) {
    std::fprintf(dm.conerr, "kelmdump: %s\n", msg.c_str());
    quit(1);
}

// Leaves dm.bad alone and returns, so a remark made through it does not mark the run as warn does.
void note(const std::string &msg) { std::fprintf(dm.conerr, "kelmdump: %s\n", msg.c_str()); }

// Unlike fault it returns, so the caller can go on and show what is left of the input.
void warn(const std::string &fn, const std::string &msg) {
    std::fprintf(dm.conerr, "kelmdump: %s: warning: %s\n", fn.c_str(), msg.c_str());
    // Set and not counted: one warning is enough to mark the run, and further ones change nothing.
    dm.bad = 1;
}

// The options; each long one returns its short letter, so one switch acts on both.
static const option longopts[] = {
    {"dump",          no_argument,       nullptr, 'D'},
    {"disassemble",   no_argument,       nullptr, 'd'},
    {"ihex",          no_argument,       nullptr, 'x'},
    {"srec",          no_argument,       nullptr, 's'},
    {"format",        required_argument, nullptr, 'f'},
    {"width",         required_argument, nullptr, 'w'},
    {"endian",        required_argument, nullptr, 'e'},
    {"check-profile", no_argument,       nullptr, 'c'},
    {"profile",       required_argument, nullptr, 'p'},
    {"base",          required_argument, nullptr, 'b'},
    {"output",        required_argument, nullptr, 'o'},
    {"type",          required_argument, nullptr, 't'},
    {"name",          required_argument, nullptr, 'n'},
    {"help",          no_argument,       nullptr, 'h'},
    {"version",       no_argument,       nullptr, 'V'},
    {nullptr,         0,                 nullptr, 0  },
};

// Takes both letter cases and knows nothing of the radix: "A" gives 10 even in a decimal number,
// and getaddr has to refuse it.
static int hexdigit(int c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    // A negative value cannot be mistaken for a digit, as 0 could.
    return -1;
}

// An address: decimal, 0x-prefixed hexadecimal, or hexadecimal with kelm's H suffix.
static int getaddr(const char *s, uint32_t *out) {
    // The digits are bounded by n and not by the NUL, so a suffix can be dropped by counting one
    // less, without changing the caller's text.
    size_t n = std::strlen(s);
    // Stays 10 unless a prefix or a suffix is found: "100" is one hundred, while "100H" and
    // "0x100" are both 256.
    int radix = 10;
    // At least one character must follow the prefix, so a bare "0x" is read as decimal and fails
    // at its x. The prefix is tested first and excludes the suffix: in "0x10H" the H is left among
    // the digits and refused.
    if (n > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        s += 2, n -= 2, radix = 16;
    } else if (n > 1 && (s[n - 1] == 'h' || s[n - 1] == 'H')) {
        // "100H" becomes n = 3 with radix 16, and the loop makes 1, 16 and 256 of it. A lone "H"
        // does not get here, because n must be above 1; it is refused as a decimal digit.
        n--, radix = 16;
    }
    // Only an empty text arrives here with n = 0, as both branches above leave at least one digit.
    // Without this test it would pass as address 0.
    if (n == 0) return 0;
    // Wider than the result, so that a value too large is seen before it is cut to 32 bits.
    uint64_t v = 0;
    for (size_t i = 0; i < n; i++) {
        int d = hexdigit((unsigned char)s[i]);
        // The second test refuses hexadecimal letters in a decimal number: "1F" stops at F, whose
        // 15 is not below 10. Signs and blanks give -1 and are refused too.
        if (d < 0 || d >= radix) return 0;
        v = v * uint64_t(radix) + uint64_t(d);
        // Tested at each digit, so v is at most 0FFFFFFFFH before the next multiplication and
        // cannot overflow 64 bits, however long the text. 4294967295 passes; 4294967296 fails at
        // its last digit, where 429496729 * 10 + 6 is one too many.
        if (v > 0xFFFFFFFFu) return 0;
    }
    *out = uint32_t(v);
    // The result is stored only when the whole text was good; on each return of 0 above, the
    // caller's value is untouched.
    return 1;
}

// fmt is 1 when -f chooses the mode: the message names -f only where -f was given, and
// keeps the one of the older options word for word.
static void setmode(int mode, int fmt = 0) {
    // Or-ed in before the conflict test, and never cleared here, so that -f counts whether it came
    // first or second: both "-f mif -d" and "-d -f mif" get the message that names it.
    dm.fmtopt |= fmt;
    // Only a different mode is a conflict. The same one may be given again, also in its other
    // spelling: "-x -f ihex" sets m_ihex twice and passes.
    if (dm.mode != m_none && dm.mode != mode)
        usageerr(dm.fmtopt ? "only one of -D, -d, -x, -s, -f and -c may be given"
                           : "only one of -D, -d, -x, -s and -c may be given");
    dm.mode = mode;
}

// The names of -f; ihex and srec are the formats of -x and -s.
const Dumpformat dumpfmts[] = {
    {"ihex",    m_ihex,    "Intel HEX",                          "HEX"    },
    {"srec",    m_srec,    "Motorola S-records",                 "SREC"   },
    {"vmem",    m_vmem,    "Verilog $readmemh",                  "MEM"    },
    {"mif",     m_mif,     "Quartus Memory Initialization File", "MIF"    },
    {"coe",     m_coe,     "Vivado coefficient file",            "COE"    },
    {"logisim", m_logisim, "Logisim \"v2.0 raw\"",               "LOGISIM"},
    {"c",       m_carray,  "a C array",                          "C"      },
};
// Worked out from the table, so a row added above is counted without a change here.
const size_t ndumpfmts = sizeof dumpfmts / sizeof dumpfmts[0];

static void setformat(const char *v) {
    // The table decides which names exist; the 1 handed to setmode records that the mode came from
    // -f.
    for (auto &f : dumpfmts)
        if (foldeq(v, f.name)) return setmode(f.mode, 1);
    // Reached when no row matched. The names are spelled out by hand here, so a new row in
    // dumpfmts must be added to this message as well as to the help.
    usageerr(std::string("invalid format '") + v +
             "': it is ihex, srec, vmem, mif, coe, logisim or c");
}

// Compares the text itself, so "08", "+8" and "16x" are refused, though atoi alone would take them
// for numbers.
static void setwidth(const char *v) {
    static const char *const widths[] = {"8", "16", "32"};
    for (const char *w : widths)
        if (std::strcmp(v, w) == 0) {
            // Sees one of the three listed texts and no other, so it needs no error check. The
            // result is never 0, and so an explicit "-w 8" still counts as given in checkword,
            // though 8 is the default.
            dm.width = std::atoi(w);
            // Leaves the function, not just the loop; a break would run into the error below.
            return;
        }
    usageerr(std::string("invalid width '") + v + "': it is 8, 16 or 32");
}

// Stores 1 for little and 2 for big, keeping 0 for "not given": checkword must be able to tell an
// explicit "-e little" from no -e at all.
static void setendian(const char *v) {
    if (foldeq(v, "little"))
        dm.endian = 1;
    else if (foldeq(v, "big"))
        dm.endian = 2;
    else
        usageerr(std::string("invalid byte order '") + v + "': it is little or big");
}

// Overrides the choice by the name's ending. No conflict is reported when the option is repeated:
// with "-t obj -t bin" the last one holds, unlike the modes.
static void settype(const char *v) {
    if (foldeq(v, "obj"))
        dm.kind = k_obj;
    else if (foldeq(v, "bin"))
        dm.kind = k_bin;
    else
        usageerr(std::string("invalid type '") + v + "': it is obj or bin");
}

// Acts on one option; v is its value, null for an option without one.
static void setopt(char letter, const char *v) {
    // The cases that read v belong to options marked required_argument, for which getopt_long
    // reports a missing value instead of returning the letter, so v is not null there. dm.profile
    // and dm.hdr keep pointers into argv, which must therefore live as long as dm is read.
    switch (letter) {
    case 'D': setmode(m_dump); break;
    case 'd': setmode(m_disasm); break;
    case 'x': setmode(m_ihex); break;
    case 's': setmode(m_srec); break;
    case 'c': setmode(m_check); break;
    case 'f': setformat(v); break;
    case 'w': setwidth(v); break;
    case 'e': setendian(v); break;
    case 'p':
        // An empty value, as from "--profile=", is not the same as no option: the pointer would be
        // set but name nothing. It is refused here, before it can pass for a file name.
        if (!*v) usageerr("the profile file name is empty");
        dm.profile = v;
        break;
    case 'o':
        if (!*v) usageerr("the output file name is empty");
        dm.out = v;
        break;
    case 't': settype(v); break;
    // An empty text is let through and counts as given, since later tests look at the pointer.
    // Whether it can serve as a name depends on the mode, which may not be known yet; checkword
    // decides that.
    case 'n': dm.hdr = v; break;
    case 'b':
        if (!getaddr(v, &dm.base)) usageerr(std::string("invalid base address '") + v + "'");
        break;
    // Ends the run at once: options further right are not read, and a missing file is not
    // complained about. A bad option further left has already ended the run with status 2. No
    // break is needed, as quit does not come back to fall into the version.
    case 'h': dumphelp(dm.conout); quit(0);
    // Serves V, the one letter of longopts without a case of its own. An option added to that
    // table without a case here would print the version and exit.
    default: std::fprintf(dm.conout, "kelmdump (kelm) %s\n", KELM_VERSION); quit(0);
    }
}

// Reports what getopt_long refused in word (c is '?' or ':'). getopt's own messages are kept
// off, as they begin with argv[0] rather than "kelmdump" and differ between C libraries.
[[noreturn]] static void badopt(int c, const char *word) {
    // optopt is a global of getopt that the next call may overwrite, so it is read here, straight
    // after the refusal.
    usageerr(optrefusal(longopts, c, word, optopt));
}

// Gathers the options into dm and the operands into files. getopt_long keeps its place in
// libc's globals, and a run may follow another in one process (the tests, the playground)
// or leave it in the middle of a group at a usage error: optind = 0 makes glibc, musl and
// the BSDs start afresh, where 1 would leave glibc reading on in the last group.
static void getopts(int argc, char **argv, std::vector<const char *> *files) {
    // The short options are made from the long table, so an option is added in one place and the
    // two forms cannot disagree on whether it takes a value.
    std::string opts = optletters(longopts);
    optind = 0;
    opterr = 0;
    for (;;) {
        // Taken before the call, because getopt_long may move optind past the word it reads. The
        // refusal needs the word itself, and the tests further down compare optind with this
        // place. The 0 that forces a fresh start stands for word 1, as argv[0] is the program's
        // name.
        int at = optind ? optind : 1;  // the word this call reads
        int c = getopt_long(argc, argv, opts.c_str(), longopts, nullptr);
        // getopt_long returns 1 for an operand when the option string asks for operands in their
        // order; the word is then in optarg. This is what lets files stand between options.
        if (c == 1) {
            files->push_back(optarg);
        } else if (c == '?' || c == ':') {
            badopt(c, argv[at]);
        } else if (c != -1) {
            // For an option without a value optarg is null, which is what setopt expects.
            setopt(char(c), optarg);
        } else if (optind >= argc) {
            // This test comes before the one for "--": when "--" is the last word, nothing is left
            // to copy and the loop just ends.
            return;
        } else if (optind > at) {
            // past "--": everything after it is an operand
            files->insert(files->end(), argv + optind, argv + argc);
            // The rest is taken as a whole: in "-d -- -x" the last word is a file called -x, and
            // going round the loop again would read it as an option.
            return;
        } else {
            // a word getopt stops at without taking, as musl does at a lone "-"
            files->push_back(argv[optind++]);
        }
    }
}

// The word of the word formats: Intel HEX and S-records address bytes, and the other
// modes write no words, so -w and -e elsewhere would be silently lost.
static void checkword() {
    // Must wait until all options are read, since "-w 16 -f mif" gives the width before the mode
    // that allows it. Without a mode option it is m_none that is tested, so -w alone is judged
    // without looking at the file. When both were given, the message names -w.
    if ((dm.width || dm.endian) && !wordmode(dm.mode))
        usageerr(std::string(dm.width ? "-w" : "-e") +
                 " applies to the word formats only: -f vmem, mif, coe, logisim or c");
    // Only the C array needs an identifier; with -s the same option is free text, so the name
    // cannot be judged in setopt, before the mode is certain.
    if (dm.mode == m_carray && dm.hdr && !cname(dm.hdr))
        usageerr(std::string("invalid array name '") + dm.hdr + "': " + cbadname(dm.hdr));
    // a text that nothing uses would be lost without a word
    if (dm.hdr && dm.mode != m_srec && dm.mode != m_carray)
        note("warning: -n is not used: only -s (the S0 text) and -f c (the array's name) "
             "take a name");
}

// Fills dm from the command line or ends the run. On return dm.file is a name that is not empty,
// or, with -c only, null. dm.mode may still be m_none, which leaves the choice to the caller.
void dumpopts(int argc, char **argv) {
    std::vector<const char *> files;
    getopts(argc, argv, &files);
    checkword();
    // Quotes the second operand, the first one too many. This holds for -c as well, and it lets
    // the code below look at files[0] alone.
    if (files.size() > 1) usageerr(std::string("more than one file: '") + files[1] + "'");
    // With -c the operand is the profile to check and not an input file, so it needs rules of its
    // own.
    if (dm.mode == m_check) {
        // "-c -p A B" names two profiles, and neither has a better claim; it is refused even when
        // both names are the same.
        if (files.size() && dm.profile) usageerr("the profile is given twice");
        // The operand and -p mean the same here. With neither, the pointer is null, which stands
        // for the default profile and is no error.
        dm.file = files.size() ? files[0] : dm.profile;
        // Catches an empty operand; an empty value of -p was already refused in setopt.
        if (dm.file && !*dm.file) usageerr("the profile file name is empty");
        // Returns before the test for a missing file, which would otherwise refuse a plain -c.
        return;
    }
    if (files.empty()) usageerr("no input file");
    dm.file = files[0];
    // An empty word in quotes still counts as an operand, so the test for no files does not catch
    // it.
    if (!*dm.file) usageerr("the input file name is empty");
}

}  // namespace kelm
