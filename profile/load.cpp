// The instruction profile: the text format of INTER.PRO, the tables it fills, the lookup.
#include "base/formats.h"
#include "base/text.h"
#include "expr/expr.h"
#include "platform/platform.h"
#include "profile/profile.h"
#include "state/state.h"

#include <cstring>

enum { nslots = 512 };  // twice the entries: the probe runs stay short

// as.pro maps each mnemonic to the index of its first entry, so that a duplicate never
// wins. Open addressing over copies of the names: every source line looks a word up here.
static_assert(sizeof as.pro.keys / sizeof as.pro.keys[0] == nslots, "slots");
static_assert(sizeof as.pro.keys[0] == ProNameLen + 1, "a slot holds a mnemonic");

// The slot of w, NUL-filled to the size of a key, whose hash is h; or the free slot where
// it would go.
static unsigned slot(const char *w, uint32_t h) {
    unsigned i = (h ^ h >> 16) & (nslots - 1);
    while (as.pro.keys[i][0] && std::memcmp(as.pro.keys[i], w, sizeof as.pro.keys[i]) != 0)
        i = (i + 1) & (nslots - 1);
    return i;
}

// One profile line split into its fields, kept aside until the whole line has proved sound.
struct Entry {
    char name[ProNameLen + 1];  // the mnemonic, empty when it was too long for a slot
    int16_t code, data, form;
};

// Brings a piece to the shape the splitter expects: line end dropped, upper case, comment
// cut, leading spaces gone. Only 0x20 counts as a space, so a tab survives into a field.
static void tidy(char *s) {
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

void proclear() {
    as.nb_mnemo = -1;
    std::memset(as.pro.keys, 0, sizeof as.pro.keys);
}

void proadd(const char *name, int16_t code, int16_t data, int16_t form) {
    const int i = as.nb_mnemo + 1;
    if (i > ProMaxEntries) return;
    size_t len = std::strlen(name);
    std::memset(as.mnemo[i], 0, sizeof as.mnemo[i]);
    if (len <= ProNameLen) std::memcpy(as.mnemo[i], name, len);
    as.code[i] = code;
    as.data[i] = data;
    as.form[i] = form;
    as.nb_mnemo = int16_t(i);
    // the first entry of a mnemonic wins: a later one is kept but never found
    if (!as.mnemo[i][0]) return;
    unsigned k = slot(as.mnemo[i], foldhash(as.mnemo[i], std::strlen(as.mnemo[i])));
    if (as.pro.keys[k][0]) return;
    std::memcpy(as.pro.keys[k], as.mnemo[i], sizeof as.pro.keys[k]);
    as.pro.slotof[k] = int16_t(i);
}

int load(const char *path, std::string *opened) {
    proclear();
    FILE *f = path ? dosopen(path, "r", opened) : openprofile("INTER.PRO", opened);
    if (!f) return path == nullptr;
    int over = 0;
    if (!(f = boundtext(f, ProMaxBytes, &over))) return -1;
    as.pro.found = 1;
    char buf[ProPiece + 1];
    int count = 0;
    while (textgets(buf, ProPiece, f) && count < ProMaxEntries) {
        tidy(buf);
        if (!buf[0]) continue;
        Entry e;
        if (!split(buf, &e)) break;
        proadd(e.name, e.code, e.data, e.form);
        count++;
    }
    std::fclose(f);
    return 1;
}

int get_mnemo(const char *inst) {
    char word[ProNameLen + 1] = {};
    int n = 0;
    for (const unsigned char *p = (const unsigned char *)inst; *p >= 0x21 && *p <= 0x7E; p++) {
        if (n == ProNameLen) return -1;  // longer than any slot holds
        word[n++] = char(upper(*p));
    }
    unsigned k = slot(word, foldhash(word, size_t(n)));
    if (!as.pro.keys[k][0]) return -1;
    int i = as.pro.slotof[k];
    // the state may have been reset since the load that built the index; the word and its
    // NUL are compared, as a comparison of the two strings would
    if (i > as.nb_mnemo) return -1;
    for (int j = 0; j <= n; j++)
        if (as.mnemo[i][j] != word[j]) return -1;
    return i;
}

int16_t *find(const char *inst) {
    int i = get_mnemo(inst);
    if (i < 0) return nullptr;
    as.mitndx[0] = int16_t(prodescr(as.data[i], as.form[i]));
    as.mitndx[1] = as.code[i];
    return as.mitndx;
}
