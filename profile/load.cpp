// The instruction profile: the text format of INTER.PRO, the tables it fills, the lookup.
#include "driver/text.h"
#include "expr/expr.h"
#include "platform/platform.h"
#include "profile/profile.h"
#include "state/state.h"

#include <cstring>

enum { maxent = 255 };  // the tables have 256 slots, but the loader stops one short
enum { piece = 255 };   // buffer of a read: pieces of at most 254 characters
enum { namelen = 10 };  // the longest mnemonic a slot holds

enum { nslots = 512 };  // twice the entries: the probe runs stay short

// Each mnemonic to the index of its first entry, so that a duplicate never wins; rebuilt
// by every load, since a run may follow another in the same process. Open addressing over
// copies of the names: every source line looks a word up here.
static char keys[nslots][namelen + 1];  // the mnemonic of each slot, empty when free
static int16_t slotof[nslots];          // the entry index of each slot

enum : uint32_t { hashstart = 2166136261u, hashstep = 16777619u };

// The hash of a word h with the character c added.
static uint32_t hashadd(uint32_t h, int c) { return (h ^ uint32_t(c)) * hashstep; }

// The slot of w, NUL-filled to the size of a key, whose hash is h; or the free slot where
// it would go.
static unsigned slot(const char *w, uint32_t h) {
    unsigned i = (h ^ h >> 16) & (nslots - 1);
    while (keys[i][0] && std::memcmp(keys[i], w, sizeof keys[i]) != 0)
        i = (i + 1) & (nslots - 1);
    return i;
}

// The hash of the n characters at w.
static uint32_t hashof(const char *w, size_t n) {
    uint32_t h = hashstart;
    for (size_t i = 0; i < n; i++)
        h = hashadd(h, (unsigned char)w[i]);
    return h;
}

// One profile line split into its fields, kept aside until the whole line has proved sound.
struct Entry {
    char name[namelen + 1];  // the mnemonic, empty when it was too long for a slot
    int16_t code, data, form;
};

static int upper(int c) { return c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c; }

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
    if (len <= namelen) std::memcpy(e->name, s, len);
    int16_t *fields[] = {&e->code, &e->data, &e->form};
    for (int16_t *f : fields)
        if (!(sp = number(sp, f))) return 0;
    return 1;
}

// Stores a sound entry at index i and makes its mnemonic known, unless an earlier entry
// already holds it.
static void commit(int i, const Entry &e) {
    std::memcpy(as.mnemo[i], e.name, sizeof as.mnemo[i]);
    as.code[i] = e.code;
    as.data[i] = e.data;
    as.form[i] = e.form;
    if (!e.name[0]) return;
    unsigned k = slot(e.name, hashof(e.name, std::strlen(e.name)));
    if (keys[k][0]) return;
    std::memcpy(keys[k], e.name, sizeof keys[k]);
    slotof[k] = int16_t(i);
}

void load() {
    as.nb_mnemo = -1;
    std::memset(keys, 0, sizeof keys);
    FILE *f = openprofile("INTER.PRO");
    if (!f) return;
    char buf[piece + 1];
    int count = 0;
    while (textgets(buf, piece, f) && count < maxent) {
        tidy(buf);
        if (!buf[0]) continue;
        Entry e;
        if (!split(buf, &e)) break;
        commit(count++, e);
    }
    std::fclose(f);
    as.nb_mnemo = int16_t(count - 1);
}

int get_mnemo(const char *inst) {
    char word[namelen + 1] = {};
    int n = 0;
    uint32_t h = hashstart;
    for (const unsigned char *p = (const unsigned char *)inst; *p >= 0x21 && *p <= 0x7E; p++) {
        if (n == namelen) return -1;  // longer than any slot holds
        word[n] = char(upper(*p));
        h = hashadd(h, (unsigned char)word[n++]);
    }
    unsigned k = slot(word, h);
    if (!keys[k][0]) return -1;
    int i = slotof[k];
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
    uint16_t w = uint16_t(uint16_t(as.data[i]) - 1u);
    // a length of 0 or less keeps the kinds out, so its descriptor is the bare count
    if (as.data[i] > 0) w = uint16_t(w | uint16_t(uint16_t(as.form[i]) << 8));
    as.mitndx[0] = int16_t(w);
    as.mitndx[1] = as.code[i];
    return as.mitndx;
}
