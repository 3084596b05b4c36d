// The memory-image formats of hardware builders: the code as words of 8, 16 or 32 bits, as
// Verilog's $readmemh, Quartus, Vivado, Logisim and a C compiler load it.
#include "base/text.h"
#include "kelmdump/kelmdump.h"

#include <cstring>
#include <string>

namespace kelm {

static const size_t linebytes = 16;  // image bytes that one line of words holds
// The formats without addresses describe the memory from word 0, so the words below the
// base are written out; Logisim's memories have at most 24 address bits.
static const uint64_t maxdepth = uint64_t(1) << 24;

int wordmode(int mode) {
    return mode == m_vmem || mode == m_mif || mode == m_coe || mode == m_logisim ||
           mode == m_carray;
}

size_t nwords(const Wordimg &w) { return (w.n + size_t(w.bytes) - 1) / size_t(w.bytes); }

uint32_t wordat(const Wordimg &w, size_t i) {
    uint32_t v = 0;
    for (int k = 0; k < w.bytes; k++) {
        size_t at = i * size_t(w.bytes) + size_t(w.big ? k : w.bytes - 1 - k);
        v = v << 8 | (at < w.n ? w.b[at] : 0u);
    }
    return v;
}

// Word i of the memory from word 0: zero below the base, then the code.
static uint32_t memword(const Wordimg &w, uint64_t i) {
    uint64_t first = w.base / uint32_t(w.bytes);
    return i < first ? 0u : wordat(w, size_t(i - first));
}

// Words of the memory from word 0 through the last word of the code.
static uint64_t depth(const Wordimg &w) { return w.base / uint32_t(w.bytes) + nwords(w); }

// A word in hexadecimal, two digits a byte, upper or lower case.
static std::string hexword(const Wordimg &w, uint32_t v, int lower = 0) {
    char s[16];
    std::snprintf(s, sizeof s, lower ? "%0*x" : "%0*X", 2 * w.bytes, unsigned(v));
    return s;
}

// The file name fit for a comment: a control byte would end it early, and the characters
// in bad would end or open one in that format.
static std::string commentname(const std::string &fn, const char *bad) {
    std::string s = fn;
    for (char &c : s)
        if ((unsigned char)c < 0x20 || c == 0x7F || std::strchr(bad, c)) c = '?';
    return s;
}

// n things, in the singular for one.
static std::string count(uint64_t n, const char *what) {
    return std::to_string(n) + " " + what + (n == 1 ? "" : "s");
}

// What the text holds, for its first comment line.
static std::string describe(const Wordimg &w, const char *bad) {
    std::string word = std::to_string(8 * w.bytes) + "-bit word";
    std::string s = commentname(w.src, bad) + ": " + count(w.n, "byte") + " at " + hexh(w.base, 4) +
                    ", " + count(nwords(w), word.c_str());
    if (w.bytes > 1) s += w.big ? ", big-endian" : ", little-endian";
    return s;
}

void checkwords(const Wordimg &w, int mode) {
    if (w.base % uint32_t(w.bytes))
        usageerr("base " + hexh(w.base, 4) + " is not a multiple of the " +
                 std::to_string(w.bytes) + "-byte word");
    if ((mode == m_coe || mode == m_logisim) && depth(w) > maxdepth)
        usageerr(std::string("-f ") + (mode == m_coe ? "coe" : "logisim") + " would write " +
                 count(depth(w), "word") + " from word 0, more than " + std::to_string(maxdepth) +
                 " (24 address bits)");
}

void vmem(const Wordimg &w, FILE *f) {
    std::fprintf(f, "// %s\n@%X\n", describe(w, "").c_str(), unsigned(w.base / w.bytes));
    size_t per = linebytes / size_t(w.bytes), n = nwords(w);
    for (size_t i = 0; i < n; i++) {
        std::fputs(hexword(w, wordat(w, i)).c_str(), f);
        std::fputc(i + 1 == n || (i + 1) % per == 0 ? '\n' : ' ', f);
    }
}

void mif(const Wordimg &w, FILE *f) {
    // a memory of no words is refused, so an empty image at 0 makes one zero word
    uint64_t d = depth(w) ? depth(w) : 1u, zeros = d - nwords(w);
    std::fprintf(f, "-- %s\n", describe(w, "%").c_str());
    std::fprintf(f, "DEPTH=%llu;\nWIDTH=%d;\nADDRESS_RADIX=HEX;\nDATA_RADIX=HEX;\n",
                 (unsigned long long)d, 8 * w.bytes);
    std::fputs("CONTENT BEGIN\n", f);
    std::string zero = hexword(w, 0);
    if (zeros == 1) std::fprintf(f, "    0 : %s;\n", zero.c_str());
    if (zeros > 1)
        std::fprintf(f, "    [0..%llX] : %s;\n", (unsigned long long)(zeros - 1), zero.c_str());
    for (size_t i = 0; i < nwords(w); i++)
        std::fprintf(f, "    %llX : %s;\n", (unsigned long long)(zeros + i),
                     hexword(w, wordat(w, i)).c_str());
    std::fputs("END;\n", f);
}

void coe(const Wordimg &w, FILE *f) {
    uint64_t d = depth(w) ? depth(w) : 1u;
    std::fprintf(f, "; %s\n", describe(w, "").c_str());
    std::fputs("memory_initialization_radix=16;\nmemory_initialization_vector=\n", f);
    uint64_t per = linebytes / size_t(w.bytes);
    for (uint64_t i = 0; i < d; i++) {
        std::fputs(hexword(w, memword(w, i)).c_str(), f);
        std::fputs(i + 1 == d ? ";\n" : (i + 1) % per == 0 ? ",\n" : ", ", f);
    }
}

// Logisim's loader reads "N*v" as N words of value v; its own files use it for runs of
// four or more, and so does this one.
void logisim(const Wordimg &w, FILE *f) {
    std::fputs("v2.0 raw\n", f);
    uint64_t d = depth(w), per = linebytes / size_t(w.bytes), items = 0;
    for (uint64_t i = 0; i < d;) {
        uint32_t v = memword(w, i);
        uint64_t run = 1;
        while (i + run < d && memword(w, i + run) == v)
            run++;
        if (run < 4) run = 1;
        std::string item = hexword(w, v, 1);
        if (run > 1) item = std::to_string(run) + "*" + item;
        i += run;
        std::fputs(item.c_str(), f);
        std::fputc(i == d || ++items % per == 0 ? '\n' : ' ', f);
    }
}

static const char *const ckeywords[] = {
    "auto",       "break",     "case",           "char",
    "const",      "continue",  "default",        "do",
    "double",     "else",      "enum",           "extern",
    "float",      "for",       "goto",           "if",
    "inline",     "int",       "long",           "register",
    "restrict",   "return",    "short",          "signed",
    "sizeof",     "static",    "struct",         "switch",
    "typedef",    "union",     "unsigned",       "void",
    "volatile",   "while",     "_Alignas",       "_Alignof",
    "_Atomic",    "_Bool",     "_Complex",       "_Generic",
    "_Imaginary", "_Noreturn", "_Static_assert", "_Thread_local",
    "alignas",    "alignof",   "bool",           "constexpr",
    "false",      "nullptr",   "static_assert",  "thread_local",
    "true",       "typeof",    "typeof_unqual",
};

template <size_t N> static int among(const std::string &s, const char *const (&names)[N]) {
    for (const char *k : names)
        if (s == k) return 1;
    return 0;
}

static int ckeyword(const std::string &s) { return among(s, ckeywords); }

// The names of the headers that a program holding the array includes first: its own
// <stdint.h>, and <stddef.h> and <stdio.h>, which most programs include (with what POSIX adds
// to <stdio.h>). The types and limits of <stdint.h> follow a rule, which also keeps the names
// it may gain.
static const char *const stddefnames[] = {"NULL",   "offsetof",    "unreachable", "ptrdiff_t",
                                          "size_t", "max_align_t", "wchar_t",     "nullptr_t"};
static const char *const stdionames[] = {
    "FILE",         "fpos_t",        "off_t",       "ssize_t",
    "va_list",      "BUFSIZ",        "EOF",         "FOPEN_MAX",
    "FILENAME_MAX", "L_tmpnam",      "L_ctermid",   "P_tmpdir",
    "SEEK_CUR",     "SEEK_END",      "SEEK_SET",    "TMP_MAX",
    "stdin",        "stdout",        "stderr",      "clearerr",
    "ctermid",      "dprintf",       "fclose",      "fdopen",
    "feof",         "ferror",        "fflush",      "fgetc",
    "fgetpos",      "fgets",         "fileno",      "flockfile",
    "fmemopen",     "fopen",         "fprintf",     "fputc",
    "fputs",        "fread",         "freopen",     "fscanf",
    "fseek",        "fseeko",        "fsetpos",     "ftell",
    "ftello",       "ftrylockfile",  "funlockfile", "fwrite",
    "getc",         "getc_unlocked", "getchar",     "getchar_unlocked",
    "getdelim",     "getline",       "gets",        "open_memstream",
    "pclose",       "perror",        "popen",       "printf",
    "putc",         "putc_unlocked", "putchar",     "putchar_unlocked",
    "puts",         "remove",        "rename",      "renameat",
    "rewind",       "scanf",         "setbuf",      "setvbuf",
    "snprintf",     "sprintf",       "sscanf",      "tempnam",
    "tmpfile",      "tmpnam",        "ungetc",      "vdprintf",
    "vfprintf",     "vfscanf",       "vprintf",     "vscanf",
    "vsnprintf",    "vsprintf",      "vsscanf"};
static const char *const stdintlimits[] = {
    "PTRDIFF_MIN",      "PTRDIFF_MAX", "PTRDIFF_WIDTH", "SIG_ATOMIC_MIN", "SIG_ATOMIC_MAX",
    "SIG_ATOMIC_WIDTH", "SIZE_MAX",    "SIZE_WIDTH",    "WCHAR_MIN",      "WCHAR_MAX",
    "WCHAR_WIDTH",      "WINT_MIN",    "WINT_MAX",      "WINT_WIDTH"};

static int starts(const std::string &s, const char *p) { return s.rfind(p, 0) == 0; }
static int ends(const std::string &s, const char *e) {
    size_t n = std::strlen(e);
    return s.size() >= n && s.compare(s.size() - n, n, e) == 0;
}

// C's rule for <stdint.h>: its types are int.._t and uint.._t, its macros INT.. and UINT..
// ending in _MIN, _MAX, _WIDTH or _C.
static int stdintname(const std::string &s) {
    if ((starts(s, "int") || starts(s, "uint")) && ends(s, "_t")) return 1;
    if ((starts(s, "INT") || starts(s, "UINT")) &&
        (ends(s, "_MIN") || ends(s, "_MAX") || ends(s, "_WIDTH") || ends(s, "_C")))
        return 1;
    return among(s, stdintlimits);
}

// The characters of a C identifier, in ASCII whatever the locale.
static int cdigit(int c) { return c >= '0' && c <= '9'; }
static int cident(int c) { return c == '_' || cdigit(c) || (upper(c) >= 'A' && upper(c) <= 'Z'); }

// What in C the identifier s clashes with: a keyword, a reserved name, a name of <stdint.h>,
// <stddef.h> or <stdio.h>; empty for none.
static std::string cclash(const std::string &s) {
    if (ckeyword(s)) return "a C keyword";
    // every name of file scope that begins with _ is the C implementation's
    if (!s.empty() && s[0] == '_') return "reserved in C: it begins with _";
    if (stdintname(s)) return "a name of <stdint.h>";
    if (among(s, stddefnames)) return "a name of <stddef.h>";
    if (among(s, stdionames)) return "a name of <stdio.h>";
    return "";
}

std::string cbadname(const std::string &s) {
    int ident = !s.empty() && !cdigit((unsigned char)s[0]);
    for (char c : s)
        ident = ident && cident((unsigned char)c);
    if (!ident) return "it is no C identifier (letters, digits and _, no digit first)";
    std::string clash = cclash(s);
    return clash.empty() ? "" : "it is " + clash;
}

int cname(const std::string &s) { return cbadname(s).empty(); }

std::string cnameof(const std::string &fn, std::string *note) {
    std::string s = fn;
    size_t cut = s.find_last_of("/\\");
    if (cut != std::string::npos) s = s.substr(cut + 1);
    cut = s.find('.', 1);
    if (cut != std::string::npos) s = s.substr(0, cut);
    for (char &c : s)
        if (!cident((unsigned char)c)) c = '_';
    if (s.empty() || cdigit((unsigned char)s[0])) s = "img_" + s;
    std::string clash = cclash(s), was = s;
    if (clash.empty()) return s;
    // a reserved name gets a word in front, any other clash a _ behind, until none is left
    while (!cclash(s).empty())
        s = s[0] == '_' ? "img" + s : s + "_";
    if (note) *note = "the array is named " + s + ": " + was + " is " + clash;
    return s;
}

void carray(const Wordimg &w, FILE *f) {
    std::string big;
    for (char c : w.name)
        big += char(upper((unsigned char)c));
    size_t n = nwords(w), per = linebytes / size_t(w.bytes);
    std::fprintf(f, "/* %s */\n#include <stdint.h>\n\n", describe(w, "*").c_str());
    std::fprintf(f, "#define %s_LEN %zu /* words in %s */\n", big.c_str(), n, w.name.c_str());
    std::fprintf(f, "#define %s_BASE 0x%XU /* byte address of %s[0] */\n\n", big.c_str(),
                 unsigned(w.base), w.name.c_str());
    // C has no array of no elements: an empty image is one zero word that the length omits
    std::fprintf(f, "static const uint%d_t %s[%zu] = {", 8 * w.bytes, w.name.c_str(), n ? n : 1u);
    if (!n) std::fputs("0", f);
    for (size_t i = 0; i < n; i++) {
        std::fputs(i % per == 0 ? "\n    " : " ", f);
        std::fprintf(f, "0x%s,", hexword(w, wordat(w, i)).c_str());
    }
    std::fputs(n ? "\n};\n" : "};\n", f);
}

void wordout(const Wordimg &w, int mode, FILE *f) {
    if (mode == m_vmem) vmem(w, f);
    if (mode == m_mif) mif(w, f);
    if (mode == m_coe) coe(w, f);
    if (mode == m_logisim) logisim(w, f);
    if (mode == m_carray) carray(w, f);
}

}  // namespace kelm
