// Disassembly: each opcode byte read back through the profile, as kelm's pass 2 wrote it.
#include "base/fatal.h"
#include "base/formats.h"
#include "base/text.h"
#include "kelmdump/kelmdump.h"
#include "platform/platform.h"
#include "profile/profile.h"
#include "state/state.h"

#include <cstring>
#include <string>
#include <vector>

static const size_t commentcol = 32;  // where the address and the bytes start on a line

int size1(int16_t data, int16_t form) { return (prodescr(data, form) & DescCount) + 1; }

// Walks pass 2's loop over the operands of an entry: for each operand read, its kind and
// the bytes written for it (a word or long cut short by the budget writes fewer).
static void walk(uint16_t w, std::vector<int> *kinds, std::vector<int> *sizes) {
    int budget = w & DescCount;
    int16_t k = sar(int16_t(w), 8);
    while (budget-- > 0) {
        int kind = k & 3, n = kind == 0 ? 0 : 1;
        int full = kind == 3 ? 4 : kind;
        while (n < full && --budget >= 0)
            n++;
        kinds->push_back(kind);
        sizes->push_back(n);
        if (n < full) return;
        k = sar(k, 2);
    }
}

int size2(int16_t data, int16_t form) {
    std::vector<int> kinds, sizes;
    walk(prodescr(data, form), &kinds, &sizes);
    int n = 1;
    for (int s : sizes)
        n += s;
    return n;
}

int sizekinds(int16_t form) {
    static const int bytes[] = {0, 1, 2, 4};
    unsigned f = uint16_t(form);
    int n = 1;
    for (int k = 0; k < 4; k++)
        n += bytes[(f >> (2 * k)) & 3];
    return n;
}

// 1 when a source line can name entry i: its mnemonic is a word that kelm's lookup reads
// whole, that no earlier entry holds, and that neither the label scan, the operand scan
// nor the macro processor takes for something else.
static int nameable(int i) {
    const char *m = as.mnemo[i];
    if (!m[0]) return 0;
    for (const char *c = m; *c; c++)
        if ((unsigned char)*c < 0x21 || (unsigned char)*c > 0x7E || *c == ':' || *c == ',')
            return 0;
    if (!std::strcmp(m, "MACRO") || !std::strcmp(m, "ENDM")) return 0;
    for (int j = 0; j < i; j++)
        if (!std::strcmp(as.mnemo[j], m)) return 0;
    return 1;
}

void mapops() {
    for (int &e : dm.optab)
        e = -1;
    for (int i = 0; i <= as.nb_mnemo; i++) {
        int op = as.code[i] & 0xFF;
        if (dm.optab[op] < 0 && nameable(i)) dm.optab[op] = i;
    }
}

// The text of one operand of kind kind whose n bytes stand at b, the word's address
// being at; a relative word shows the address it reaches.
static std::string optext(int kind, int rel, const uint8_t *b, int n, uint32_t at) {
    if (kind == 0) return "0";
    uint32_t v = 0;
    for (int k = n - 1; k >= 0; k--)
        v = v << 8 | b[k];
    if (kind != 2 || !rel) return hexh(v, 2 * n);
    int64_t d = n == 2 ? int64_t(int16_t(uint16_t(v))) : int64_t(v);
    int64_t t = int64_t(at) + 2 + d;
    if (t < 0) t += 0x10000;  // below address 0: the same word, reached from the top
    uint32_t target = uint32_t(uint64_t(t) & 0xFFFFFFFFu);
    return hexh(target, target > 0xFFFF ? 8 : 4);
}

size_t decode(const uint8_t *b, size_t n, size_t at, uint32_t addr, std::string *text) {
    int i = dm.optab[b[at]];
    if (i < 0) return 0;
    uint16_t w = prodescr(as.data[i], as.form[i]);
    std::vector<int> kinds, sizes;
    walk(w, &kinds, &sizes);
    size_t len = 1;
    for (int s : sizes)
        len += size_t(s);
    if (len > n - at) return 0;
    std::string mn = as.mnemo[i];
    std::string s = "        " + mn + std::string(mn.size() < 8 ? 8 - mn.size() : 1, ' ');
    size_t pos = 1;
    for (size_t k = 0; k < kinds.size(); k++) {
        s += (k ? ", " : "") +
             optext(kinds[k], w & DescRel, b + at + pos, sizes[k], addr + uint32_t(pos));
        pos += size_t(sizes[k]);
    }
    while (s.size() && s.back() == ' ')
        s.pop_back();
    *text = s;
    return len;
}

// One line: the statement, then its address and bytes as a comment.
static void putline(std::string s, const uint8_t *b, size_t len, uint32_t addr, int width, int data,
                    FILE *f) {
    s += std::string(s.size() < commentcol ? commentcol - s.size() : 1, ' ');
    std::fprintf(f, "%s; %0*X ", s.c_str(), width, unsigned(addr));
    for (size_t k = 0; k < len; k++)
        std::fprintf(f, " %02X", unsigned(b[k]));
    if (data && b[0] >= 0x20 && b[0] <= 0x7E) std::fprintf(f, "  '%c'", b[0]);
    std::fputc('\n', f);
}

void disasm(const uint8_t *b, size_t n, uint32_t base, FILE *f) {
    mapops();
    int width = addrwidth(base, n);
    for (size_t at = 0; at < n;) {
        uint32_t addr = base + uint32_t(at);
        std::string s;
        size_t len = decode(b, n, at, addr, &s);
        if (!len) s = "        DB      " + hexh(b[at], 2);
        putline(s, b + at, len ? len : 1, addr, width, !len, f);
        if (!len) len = 1;
        at += len;
    }
    std::fprintf(f, "        END\n");
}

void getprofile(std::string *shown) {
    if (dm.profile) {
        FILE *f = dosopen(dm.profile, "r");
        if (!f) fault(std::string(dm.profile) + ": cannot open the file");
        Proscan ps;
        scanpro(f, &ps);
        std::fclose(f);
        fillpro(ps);
        *shown = dm.profile;
        return;
    }
    FILE *f = openprofile("INTER.PRO");
    if (!f)
        fault("no profile: INTER.PRO is neither in the current directory nor along PATH; "
              "give one with -p");
    std::fclose(f);
    load();
    *shown = "INTER.PRO";
}
