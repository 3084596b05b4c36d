// The instruction profile: the text format of INTER.PRO, the tables it fills, the lookup.
#include "base/formats.h"
#include "base/text.h"
#include "platform/owned.h"
#include "platform/platform.h"
#include "profile/profile.h"

#include <cstring>

namespace kelm {

enum { nslots = 512 };  // twice the entries: the probe runs stay short

// The index maps each mnemonic to the index of its first entry, so that a duplicate never
// wins. Open addressing over copies of the names: every source line looks a word up here.
static_assert(sizeof Profile::keys / sizeof Profile::keys[0] == nslots, "slots");
static_assert(sizeof Profile::keys[0] == ProNameLen + 1, "a slot holds a mnemonic");

// The slot of w, NUL-filled to the size of a key, whose hash is h; or the free slot where
// it would go.
static unsigned slot(const Profile &p, const char *w, uint32_t h) {
    unsigned i = (h ^ h >> 16) & (nslots - 1);
    while (p.keys[i][0] && std::memcmp(p.keys[i], w, sizeof p.keys[i]) != 0)
        i = (i + 1) & (nslots - 1);
    return i;
}

// One profile line split into its fields, kept aside until the whole line has proved sound.
struct Entry {
    char name[ProNameLen + 1];  // the mnemonic, empty when it was too long for a slot
    int16_t code, data, form;
};

void protidy(char *s) {
    size_t n = std::strlen(s);
    if (n) s[n - 1] = 0;
    for (char *p = s; *p; p++)
        *p = char(upper((unsigned char)*p));
    if (char *semi = std::strchr(s, ';')) *semi = 0;
    left(s);
}

// Reads the number field after the spaces at p; null when no space ends it. The field is
// cut at its space so that the conversion sees the field's text alone.
static char *number(char *p, int16_t *out) {
    while (*p == ' ')
        p++;
    char *sp = std::strchr(p, ' ');
    if (!sp) return nullptr;
    int32_t v = 0;
    *sp = 0;
    xtoi(p, &v);
    *sp = ' ';
    *out = int16_t(uint16_t(uint32_t(v)));
    return sp;
}

// Splits a tidied, non-empty piece into e; 0 when a field is missing or lacks its space.
// A mnemonic too long for its slot leaves the name empty: the entry still takes its place
// in the tables, but no source word can reach it.
static int split(char *s, Entry *e) {
    char *sp = std::strchr(s, ' ');
    if (!sp) return 0;
    size_t len = size_t(sp - s);
    std::memset(e->name, 0, sizeof e->name);
    if (len <= ProNameLen) std::memcpy(e->name, s, len);
    int16_t *fields[] = {&e->code, &e->data, &e->form};
    for (int16_t *f : fields)
        if (!(sp = number(sp, f))) return 0;
    return 1;
}

void proclear(Profile &p) {
    p.nb_mnemo = -1;
    p.found = 0;
    std::memset(p.keys, 0, sizeof p.keys);
}

void proadd(Profile &p, const char *name, int16_t code, int16_t data, int16_t form) {
    const int i = p.nb_mnemo + 1;
    if (i > ProMaxEntries) return;
    size_t len = std::strlen(name);
    std::memset(p.mnemo[i], 0, sizeof p.mnemo[i]);
    if (len <= ProNameLen) std::memcpy(p.mnemo[i], name, len);
    p.code[i] = code;
    p.data[i] = data;
    p.form[i] = form;
    p.nb_mnemo = int16_t(i);
    // the first entry of a mnemonic wins: a later one is kept but never found
    if (!p.mnemo[i][0]) return;
    unsigned k = slot(p, p.mnemo[i], foldhash(p.mnemo[i], std::strlen(p.mnemo[i])));
    if (p.keys[k][0]) return;
    std::memcpy(p.keys[k], p.mnemo[i], sizeof p.keys[k]);
    p.slotof[k] = int16_t(i);
}

int load(Profile &p, const char *path, std::string *opened) {
    proclear(p);
    FILE *f = path ? dosopen(path, "r", opened) : openprofile("INTER.PRO", opened);
    if (!f) return path == nullptr;
    int over = 0;
    if (!(f = boundtext(f, ProMaxBytes, &over))) return -1;
    Stream held(f);
    p.found = 1;
    char buf[ProPiece + 1];
    int count = 0;
    while (textgets(buf, ProPiece, f) && count < ProMaxEntries) {
        protidy(buf);
        if (!buf[0]) continue;
        Entry e;
        if (!split(buf, &e)) break;
        proadd(p, e.name, e.code, e.data, e.form);
        count++;
    }
    return 1;
}

namespace {

// Each code of a word's character folded by upper, 0 for the codes that end the word: no
// character of a word folds to 0, so one table entry both tests and folds it.
struct WordChars {
    unsigned char of[256];
    constexpr WordChars() : of() {
        for (int c = 0x21; c <= 0x7E; c++)
            of[c] = (unsigned char)upper(c);
    }
};

}  // namespace

static constexpr WordChars wordchars;

int get_mnemo(const Profile &p, const char *inst) {
    // every source line looks its operation up here: the word is folded and hashed in the
    // one scan that finds its end
    char word[ProNameLen + 1] = {};
    uint32_t h = foldseed;
    int n = 0;
    for (const unsigned char *c = (const unsigned char *)inst; wordchars.of[*c] != 0; c++) {
        if (n == ProNameLen) return -1;  // longer than any slot holds
        const unsigned up = wordchars.of[*c];
        word[n++] = char(up);
        h = foldstep(h, up);
    }
    unsigned k = slot(p, word, h);
    if (!p.keys[k][0]) return -1;
    int i = p.slotof[k];
    // the tables may have been emptied since the entry was indexed. Entries are NUL-filled
    // as the word is, so the whole slot compares as a comparison of the two strings would
    if (i > p.nb_mnemo) return -1;
    return std::memcmp(p.mnemo[i], word, sizeof word) == 0 ? i : -1;
}

int16_t *find(const Profile &p, const char *inst, int16_t *mitndx) {
    int i = get_mnemo(p, inst);
    if (i < 0) return nullptr;
    mitndx[0] = int16_t(prodescr(p.data[i], p.form[i]));
    mitndx[1] = p.code[i];
    return mitndx;
}

}  // namespace kelm
