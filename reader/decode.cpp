// Instructions read back through the profile tables, as kelm's pass 2 wrote them.
#include "base/formats.h"
#include "base/text.h"
#include "reader/reader.h"

#include <cstring>
#include <string>
#include <vector>

namespace kelm {

int size1(int16_t data, int16_t form) { return (prodescr(data, form) & DescCount) + 1; }

int size2(int16_t data, int16_t form) {
    int n = 1;
    walkops(prodescr(data, form), [&](const Operand &op) { n += op.bytes; });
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
static int nameable(const Profile &p, int i) {
    const char *m = p.mnemo[i];
    if (!m[0]) return 0;
    for (const char *c = m; *c; c++)
        if ((unsigned char)*c < 0x21 || (unsigned char)*c > 0x7E || *c == ':' || *c == ',')
            return 0;
    if (!std::strcmp(m, "MACRO") || !std::strcmp(m, "ENDM")) return 0;
    for (int j = 0; j < i; j++)
        if (!std::strcmp(p.mnemo[j], m)) return 0;
    return 1;
}

void mapops(const Profile &p, Opmap *map) {
    map->pro = &p;
    for (int &e : map->ent)
        e = -1;
    for (int i = 0; i <= p.nb_mnemo; i++) {
        int op = p.code[i] & 0xFF;
        if (map->ent[op] < 0 && nameable(p, i)) map->ent[op] = i;
    }
}

// The text of one operand of kind kind whose n bytes stand at b, the word's address
// being at; a relative word shows the address it reaches.
static std::string optext(OpKind kind, int rel, const uint8_t *b, int n, uint32_t at) {
    if (kind == OpKind::None) return "0";
    uint32_t v = 0;
    for (int k = n - 1; k >= 0; k--)
        v = v << 8 | b[k];
    if (kind != OpKind::Word || !rel) return hexh(v, 2 * n);
    int64_t d = n == 2 ? int64_t(int16_t(uint16_t(v))) : int64_t(v);
    int64_t t = int64_t(at) + 2 + d;
    if (t < 0) t += 0x10000;  // below address 0: the same word, reached from the top
    uint32_t target = uint32_t(uint64_t(t) & 0xFFFFFFFFu);
    return hexh(target, target > 0xFFFF ? 8 : 4);
}

size_t decode(const Opmap &map, const uint8_t *b, size_t n, size_t at, uint32_t addr,
              std::string *text) {
    int i = map.ent[b[at]];
    if (i < 0) return 0;
    const Profile &p = *map.pro;
    uint16_t w = prodescr(p.data[i], p.form[i]);
    std::vector<Operand> ops;
    walkops(w, [&](const Operand &op) { ops.push_back(op); });
    size_t len = 1;
    for (const Operand &op : ops)
        len += size_t(op.bytes);
    if (len > n - at) return 0;
    std::string mn = p.mnemo[i];
    std::string s = "        " + mn + std::string(mn.size() < 8 ? 8 - mn.size() : 1, ' ');
    size_t pos = 1;
    for (size_t k = 0; k < ops.size(); k++) {
        s += (k ? ", " : "") +
             optext(ops[k].kind, w & DescRel, b + at + pos, ops[k].bytes, addr + uint32_t(pos));
        pos += size_t(ops[k].bytes);
    }
    while (s.size() && s.back() == ' ')
        s.pop_back();
    *text = s;
    return len;
}

}  // namespace kelm
