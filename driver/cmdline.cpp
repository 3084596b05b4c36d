// The command line: the switches, the file arguments and their names.
#include "base/text.h"
#include "diag/diag.h"
#include "driver/driver.h"
#include "expr/expr.h"
#include "listing/listing.h"
#include "state/state.h"

#include <cstdio>
#include <cstring>
#include <string>

namespace kelm {

// Writes str1 then str2 to stdlst.
static void puts2(const char *str1, const char *str2);

static const char usagetext[] = "Usage: KELM [-C] [-L] [object] source...\r\n"
                                "-C => case sensitive\r\n"
                                "-L => list\r\n";

static const char helptext[] =
    "Usage: kelm [SWITCH]... [object] source...\n"
    "Assemble the source files (.ASM) into a binary image (.BIN), with the instruction set of\n"
    "the profile INTER.PRO, found in the current directory or along PATH. The object file is\n"
    "the last argument written with .OBJ, or else the first source with .OBJ; a clean run\n"
    "turns it into the image, a run with errors keeps it.\n"
    "\n"
    "  -C               symbol names are case-sensitive\n"
    "  -L               write a listing, the object file's name with .LST\n"
    "  -Q               quiet: no banner, no progress lines, nothing on success; a run\n"
    "                   with errors ends with \"Error(s) detected\"\n"
    "  -E               editor diagnostics: every error as FILE:LINE:COL: error: TEXT on\n"
    "                   standard error, and nothing of it on standard output (implies -Q)\n"
    "  -P FILE          read the instruction profile FILE instead of searching for INTER.PRO\n"
    "  -I DIR           look in DIR for INCLUDE and BINCLUDE files not found as written;\n"
    "                   repeatable, searched in order\n"
    "  -D NAME[=VALUE]  define NAME as an EQU of VALUE (a number in any notation, default 1)\n"
    "                   before the first source; repeatable\n"
    "  -M FILE          after a clean run, write a make rule to FILE: the image, and every\n"
    "                   file read to make it, each with an empty rule of its own\n"
    "  -G FILE          after a clean run, write the source map to FILE: JSON that gives\n"
    "                   every range of bytes with the file, line and column of its\n"
    "                   statement, every symbol, the files read and the image\n"
    "  -W LIST          warn of what the language accepts in silence; LIST is a comma list\n"
    "                   of classes (truncate, operands, label, escape, string, dollar,\n"
    "                   macro, line, profile, ifdef, unused, shadow, name), all, no-CLASS,\n"
    "                   error (any warning fails the run) and error=CLASS; repeatable.\n"
    "                   A comment holding \"kelm: no-warn CLASS[,CLASS]\" silences its line\n"
    "  --help           show this help and exit\n"
    "  --version        show the version and exit\n"
    "\n"
    "Switches count wherever they stand, in either case; -L, -C, -Q and -E ignore what\n"
    "follows their letter. -P, -I, -D, -M, -G and -W take the rest of the argument as their\n"
    "value (-Pdir/m.pro), or else the next argument (-P dir/m.pro).\n"
    "\n"
    "Exit status: 0 a clean run; 1 errors reported, or an output could not be written;\n"
    "6 out of memory; 7 a fatal error or a usage error.\n";

void usage() { throw Fatal{7, FatalTo::Usage, usagetext, std::string()}; }

// A switch of the command line that cannot be taken: what is wrong, then the usage text.
[[noreturn]] static void optfail(const std::string &what) {
    std::fputs(("\n ! " + what + "\n").c_str(), as.con.err);
    usage();
}

int takesvalue(const char *arg) {
    const int c = upper((unsigned char)arg[1]);
    return arg[0] == '-' && (c == 'P' || c == 'I' || c == 'D' || c == 'M' || c == 'W' || c == 'G');
}

// The value of the switch in argument n: the rest of it, or the next argument, whatever it
// is; *n moves past an argument taken. Null when the command line ends first.
static const char *optvalue(int *n, int argc, char **argv) {
    const char *arg = argv[*n];
    if (arg[2]) return arg + 2;
    if (*n + 1 >= argc) return nullptr;
    return argv[++*n];
}

int prescan(int argc, char **argv) {
    for (int n = 1; n < argc; n++) {
        const char *arg = argv[n];
        if (std::strcmp(arg, "--help") == 0) {
            std::fputs(helptext, as.con.out);
            return 1;
        }
        if (std::strcmp(arg, "--version") == 0) {
            std::fprintf(as.con.out, "kelm %s\n", KELM_VERSION);
            return 1;
        }
        if (arg[0] != '-') continue;
        const int c = upper((unsigned char)arg[1]);
        if (c == 'Q') as.opt.quiet = 1;
        if (c == 'E') as.opt.quiet = as.opt.editor = 1;
        if (!takesvalue(arg)) continue;
        const char *v = optvalue(&n, argc, argv);
        if (c == 'P' && v) as.opt.profile = v;
        // pass 1 notes the places that the map's ranges are told at
        if (c == 'G' && v) as.opt.detail = 1;
        // the profile is loaded before the command line is read, and warns as it loads;
        // an unknown word is reported with the command line
        std::string bad;
        if (c == 'W' && v) warnlist(v, &bad);
    }
    as.opt.places = as.opt.editor || as.opt.warn || as.opt.records || as.opt.detail;
    return 0;
}

// 1 when name is a symbol name: 1 to 32 characters that names may hold, no digit first.
static int symname(const std::string &name) {
    if (name.empty() || name.size() > 32 || (name[0] >= '0' && name[0] <= '9')) return 0;
    for (unsigned char c : name)
        if (!isnamech(c)) return 0;
    return 1;
}

// -D NAME or -D NAME=VALUE: the value is one number literal, as an operand would read it.
static void define(const char *text) {
    std::string s(text), name = s.substr(0, s.find('=')), value = "1";
    if (name.size() < s.size()) value = s.substr(name.size() + 1);
    if (!symname(name))
        optfail("-D " + s + ": \"" + name +
                "\" is no symbol name (1 to 32 letters, digits, $ . ? @ _, no digit first)");
    uint32_t lerr = as.lerr;
    as.lerr = 0;
    const int n = value.empty() ? 0 : getnum(value.c_str());
    const bool bad = value.empty() || n != int(value.size()) || (as.lerr & ErrNumber);
    as.lerr = lerr;
    if (bad) optfail("-D " + s + ": \"" + value + "\" is no number");
    as.opt.defines.emplace_back(name, as.number);
}

// A switch that takes a value, in argument *n.
static void valueswitch(int c, int *n, int argc, char **argv) {
    const char *v = optvalue(n, argc, argv);
    if (!v) optfail(std::string("-") + char(c) + " needs a value");
    switch (c) {
    case 'I': as.opt.incdirs.push_back(v); break;
    case 'D': define(v); break;
    case 'M': as.opt.depfile = v; break;
    case 'G': as.opt.mapfile = v; break;
    case 'W': {
        // applied before anything else; here only checked
        std::string bad;
        const uint32_t warn = as.opt.warn, werror = as.opt.werror;
        if (!warnlist(v, &bad))
            optfail("-W " + std::string(v) + ": \"" + bad + "\" is no warning class");
        as.opt.warn = warn;
        as.opt.werror = werror;
        break;
    }
    default: break;  // -P was read before anything else
    }
}

int getarg(int n, char *s, int size, int argc, char **argv) {
    if (n < 0 || n >= argc) {
        s[0] = 0;
        return -1;
    }
    int i = 0;
    for (; i < size && argv[n][i]; i++)
        s[i] = argv[n][i];
    s[i] = 0;
    return i;
}

int extend(char *fn, const char *ext1, const char *ext2) {
    for (char *p = fn; *p; p++)
        *p = char(upper((unsigned char)*p));
    if (char *dot = std::strchr(fn, '.')) {
        if (std::strcmp(dot, ext2) == 0) return 1;
        if (std::strcmp(dot, ext1) == 0) return 0;
        puts2(fn, " ! Invalid extension");
        quit(7);
    }
    if (std::strlen(fn) > 124) error2(fn, " ! Filename Too Long");
    std::strcat(fn, ext1);
    return 0;
}

void getsw(int argc, char **argv) {
    char buf[132];
    for (int n = 1; getarg(n, buf, 128, argc, argv) != -1; n++) {
        if (buf[0] == '-') {
            const int c = upper((unsigned char)buf[1]);
            switch (c) {
            case 'L': as.list = 1; break;
            case 'C': as.casesens = 1; break;
            case 'Q':
            case 'E': break;  // read before anything else
            case 'P':
            case 'I':
            case 'D':
            case 'M':
            case 'G':
            case 'W': valueswitch(c, &n, argc, argv); break;
            default: usage();
            }
            continue;
        }
        if (extend(buf, ".ASM", ".OBJ") == 1 || !as.objfn[0]) newext(as.objfn, buf, ".OBJ");
    }
}

static void puts2(const char *str1, const char *str2) {
    lstput(str1);
    lstput(str2);
}

}  // namespace kelm
