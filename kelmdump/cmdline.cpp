// The inspector's command line and its help text.
#include "base/fatal.h"
#include "base/text.h"
#include "kelmdump/kelmdump.h"

#include <cstring>
#include <string>
#include <vector>

Dump dm;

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
    "                       name of an object file, the base name of an image file)\n"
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
    "  2  a usage error\n"
    "Errors and warnings go to standard error, each on a line that begins with\n"
    "\"kelmdump: \"; the product (the dump, the disassembly, the records, the\n"
    "report of -c) goes to standard output or to the file given with -o.\n";

void dumphelp(FILE *f) { std::fputs(helptext, f); }

void usageerr(const std::string &msg) {
    std::fprintf(stderr, "kelmdump: %s\nTry 'kelmdump --help' for more information.\n",
                 msg.c_str());
    quit(2);
}

void fault(const std::string &msg) {
    std::fprintf(stderr, "kelmdump: %s\n", msg.c_str());
    quit(1);
}

void warn(const std::string &fn, const std::string &msg) {
    std::fprintf(stderr, "kelmdump: %s: warning: %s\n", fn.c_str(), msg.c_str());
    dm.bad = 1;
}

// The options: the short letter, the long name, and whether a value follows.
static const struct {
    char letter;
    const char *name;
    int arg;
} opts[] = {
    {'D', "dump",          0},
    {'d', "disassemble",   0},
    {'x', "ihex",          0},
    {'s', "srec",          0},
    {'c', "check-profile", 0},
    {'p', "profile",       1},
    {'b', "base",          1},
    {'o', "output",        1},
    {'t', "type",          1},
    {'n', "name",          1},
    {'h', "help",          0},
    {'V', "version",       0},
};
enum { nopts = sizeof opts / sizeof opts[0] };

static int hexdigit(int c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

// An address: decimal, 0x-prefixed hexadecimal, or hexadecimal with kelm's H suffix.
static int getaddr(const char *s, uint32_t *out) {
    size_t n = std::strlen(s);
    int radix = 10;
    if (n > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        s += 2, n -= 2, radix = 16;
    } else if (n > 1 && (s[n - 1] == 'h' || s[n - 1] == 'H')) {
        n--, radix = 16;
    }
    if (n == 0) return 0;
    uint64_t v = 0;
    for (size_t i = 0; i < n; i++) {
        int d = hexdigit((unsigned char)s[i]);
        if (d < 0 || d >= radix) return 0;
        v = v * uint64_t(radix) + uint64_t(d);
        if (v > 0xFFFFFFFFu) return 0;
    }
    *out = uint32_t(v);
    return 1;
}

static void setmode(int mode) {
    if (dm.mode != m_none && dm.mode != mode)
        usageerr("only one of -D, -d, -x, -s and -c may be given");
    dm.mode = mode;
}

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
    switch (letter) {
    case 'D': setmode(m_dump); break;
    case 'd': setmode(m_disasm); break;
    case 'x': setmode(m_ihex); break;
    case 's': setmode(m_srec); break;
    case 'c': setmode(m_check); break;
    case 'p': dm.profile = v; break;
    case 'o': dm.out = v; break;
    case 't': settype(v); break;
    case 'n': dm.hdr = v; break;
    case 'b':
        if (!getaddr(v, &dm.base)) usageerr(std::string("invalid base address '") + v + "'");
        break;
    case 'h': dumphelp(stdout); quit(0);
    default: std::printf("kelmdump (kelm) %s\n", KELM_VERSION); quit(0);
    }
}

// A long option at arg (past its "--"); *i moves past a value taken from the next word.
static void longopt(const char *arg, int *i, int argc, char **argv) {
    const char *eq = std::strchr(arg, '=');
    size_t len = eq ? size_t(eq - arg) : std::strlen(arg);
    int hit = -1, hits = 0;
    for (int k = 0; k < nopts; k++) {
        if (std::strncmp(opts[k].name, arg, len) != 0) continue;
        if (std::strlen(opts[k].name) == len) {
            hit = k, hits = 1;
            break;
        }
        hit = k, hits++;
    }
    std::string name(arg, len);
    if (hits == 0) usageerr("unknown option '--" + name + "'");
    if (hits > 1) usageerr("option '--" + name + "' is ambiguous");
    const char *v = nullptr;
    if (opts[hit].arg) {
        if (eq)
            v = eq + 1;
        else if (*i + 1 < argc)
            v = argv[++*i];
        else
            usageerr(std::string("option '--") + opts[hit].name + "' needs a value");
    } else if (eq) {
        usageerr(std::string("option '--") + opts[hit].name + "' takes no value");
    }
    setopt(opts[hit].letter, v);
}

// A group of short options at arg (past its "-").
static void shortopts(const char *arg, int *i, int argc, char **argv) {
    for (const char *c = arg; *c; c++) {
        int k = 0;
        while (k < nopts && opts[k].letter != *c)
            k++;
        if (k == nopts) usageerr(std::string("unknown option '-") + *c + "'");
        if (!opts[k].arg) {
            setopt(*c, nullptr);
            continue;
        }
        if (c[1]) {
            setopt(*c, c + 1);
        } else if (*i + 1 < argc) {
            setopt(*c, argv[++*i]);
        } else {
            usageerr(std::string("option '-") + *c + "' needs a value");
        }
        return;
    }
}

void dumpopts(int argc, char **argv) {
    std::vector<const char *> files;
    int dashes = 0;
    for (int i = 1; i < argc; i++) {
        const char *a = argv[i];
        if (dashes || a[0] != '-' || a[1] == 0) {
            files.push_back(a);
        } else if (a[1] == '-' && a[2] == 0) {
            dashes = 1;
        } else if (a[1] == '-') {
            longopt(a + 2, &i, argc, argv);
        } else {
            shortopts(a + 1, &i, argc, argv);
        }
    }
    if (files.size() > 1) usageerr(std::string("more than one file: '") + files[1] + "'");
    if (dm.mode == m_check) {
        if (files.size() && dm.profile) usageerr("the profile is given twice");
        dm.file = files.size() ? files[0] : dm.profile;
        return;
    }
    if (files.empty()) usageerr("no input file");
    dm.file = files[0];
}
