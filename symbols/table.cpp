// The symbol file "kelmsym.sym" and its three operations.
//
// The file is a sequence of 39-byte records that every lookup would have to scan from the
// start. Instead its bytes are kept in memory, as.sym.img, with a hash index over its whole
// records, and the changes are written back by stsync: before anything opens a file by name
// (the assembler may read this one itself) and at the end of the run. So the file on disk holds
// exactly what it would hold if every operation had opened, written and closed it. Nothing
// is ever read from the file: a run knows only the symbols it entered itself.
//
// The index is an open-addressing table keyed by the name folded to upper case. A slot holds
// the key's whole hash, the name's length and first 17 bytes, the record's number and copies
// of its value and flags, in 32 bytes: a lookup of a name that fits reads its slot and never
// the record, so a lookup that names a symbol far from the last one costs one cache miss,
// not two. A longer name is confirmed on the record once hash and length agree. The copies
// follow every write-back of the record. Records whose names differ only in case share
// a key. Slots
// are probed one after the other and never emptied, and records are indexed in file order,
// so the records of one key meet a probe in file order: a case-blind lookup takes the first
// whose folded name equals, a case-sensitive one the first with the exact bytes. Both find
// the record that a scan from the start would have found, whatever casesens is at the time.
//
// The memory belongs to the state record: a reset of the state forgets what an earlier run
// left behind, as a fresh directory would.
#include "base/fatal.h"
#include "base/formats.h"
#include "base/hints.h"
#include "base/text.h"
#include "listing/listing.h"
#include "platform/platform.h"
#include "state/state.h"
#include "symbols/symbols.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

namespace kelm {

enum { reclen = SymRecLen, namelen = SymNameLen, valat = SymValueAt, flagat = SymFlagsAt };
enum { blocksz = 4096 };

static const char stname[] = "kelmsym.sym";

// Empties the index; the next indexnew looks at every record again.
static void unindex() {
    as.sym.slots.clear();
    as.sym.nindexed = as.sym.nused = 0;
}

// The first slot to probe for hash h, mixed so that the low bits differ for similar names.
static size_t home(uint32_t h) {
    uint32_t x = h * 2654435769u;
    return size_t(x ^ x >> 15) & (as.sym.slots.size() - 2);
}

// The 16-bit number at a, low byte first.
static uint16_t getshort(const char *a) {
    return uint16_t(unsigned((unsigned char)a[0]) | unsigned((unsigned char)a[1]) << 8);
}

// The key of record k: the length of its name, its hash in *h; -1 for a name that runs
// through byte 32, which equals no name stsym can hold.
static long keyof(size_t k, uint32_t *h) {
    const char *rec = as.sym.img.data() + k * reclen;
    const void *end = std::memchr(rec, 0, namelen);
    if (!end) return -1;
    const size_t n = size_t(static_cast<const char *>(end) - rec);
    *h = foldhash(rec, n);
    return long(n);
}

// Indexes record k, its name of n bytes and hash h, behind every slot of its probe run, so
// that the runs keep file order.
static void place(size_t k, size_t n, uint32_t h) {
    const char *rec = as.sym.img.data() + k * reclen;
    size_t i = home(h), mask = as.sym.slots.size() - 1;
    while (as.sym.slots[i].rec)
        i = (i + 1) & mask;
    SymSlot &s = as.sym.slots[i];
    s = {h, uint32_t(getint(rec + valat)), uint32_t(k + 1), getshort(rec + flagat), uint8_t(n), {}};
    std::memcpy(s.name, rec, n < SlotName ? n : SlotName);
    as.sym.last = i;
    as.sym.nused++;
}

// Indexes record k.
static void placerec(size_t k) {
    uint32_t h;
    const long n = keyof(k, &h);
    if (n >= 0) place(k, size_t(n), h);
}

// How many records ahead of the one it places the rebuild fetches the slot of a record: the
// slots lie all over the table, and so their misses overlap instead of following each other.
enum { placeahead = 8 };

// Doubles the table, which stays at most three quarters full; the records go back in file
// order.
static void grow() {
    // the records rebuild the table, in the memory that held it as far as it reaches
    const size_t size = as.sym.slots.size();
    as.sym.slots.assign(size ? size * 2 : 1024, SymSlot{});
    as.sym.nused = 0;
    uint32_t hs[placeahead] = {};
    long ns[placeahead] = {};
    const size_t total = as.sym.nindexed;
    for (size_t k = 0; k < total + placeahead; k++) {
        // record k takes the place in the ring of record k - placeahead, placed first
        long &n = ns[k % placeahead];
        uint32_t &h = hs[k % placeahead];
        if (k >= placeahead && n >= 0) place(k - placeahead, size_t(n), h);
        if (k >= total) continue;
        n = keyof(k, &h);
        if (n >= 0) KELM_PREFETCH(as.sym.slots.data() + home(h));
    }
}

// Indexes every whole record that is not indexed yet; a partial record waits to be whole.
static void indexnew() {
    for (; (as.sym.nindexed + 1) * reclen <= as.sym.img.size(); as.sym.nindexed++) {
        if (4 * (as.sym.nused + 1) > 3 * as.sym.slots.size()) grow();
        placerec(as.sym.nindexed);
    }
}

void stfresh() {
    if (fsremove(stname) == 0 || whatis(stname) != 2) return;
    // what an earlier run left and this one cannot remove is no symbol of this run: the file
    // is emptied and held from the start, or it is never written
    as.sym.fd = openempty(stname);
    if (!as.sym.fd) as.sym.stuck = true;
}

// The name in stsym as a name field: one byte per cell up to the first NUL, NUL-filled.
// Returns the name's length.
static size_t getname(char *buf) {
    std::memset(buf, 0, namelen);
    for (int i = 0; i < namelen - 1; i++) {
        buf[i] = char(as.stsym[i]);
        if (!buf[i]) return size_t(i);
    }
    return namelen - 1;
}

// 1 when the n bytes at rec and buf differ at most in case and the case rule lets them.
static int foldsame(const char *rec, const char *buf, size_t n) {
    if (as.casesens) return 0;
    for (size_t i = 0; i < n; i++)
        if (upper((unsigned char)rec[i]) != upper((unsigned char)buf[i])) return 0;
    return 1;
}

// 1 when the n bytes at rec are the n-byte name buf under the case rule in force.
static int samename(const char *rec, const char *buf, size_t n) {
    // names are mostly stored as they are sought, so the exact bytes are tried first
    return std::memcmp(rec, buf, n) == 0 || foldsame(rec, buf, n);
}

// The name in stsym as a lookup needs it: its bytes into buf, NUL-filled to the size of a
// slot's copy, and the hash of its key into *h, in one pass. Returns the name's length.
static size_t getkey(char *buf, uint32_t *h) {
    uint32_t x = foldseed;
    size_t i = 0;
    // a short name is compared with a slot's copy whole, NULs and all
    std::memset(buf, 0, SlotName);
    for (; i < namelen - 1 && (buf[i] = char(as.stsym[i])) != 0; i++)
        x = foldstep(x, unsigned(upper((unsigned char)buf[i])));
    *h = x;
    return i;
}

// The slot of the first record whose name equals the n-byte name buf, of hash h, under the
// case rule of casesens; null when none.
static const SymSlot *match(const char *buf, size_t n, uint32_t h) {
    if (as.sym.slots.empty()) return nullptr;
    const size_t mask = as.sym.slots.size() - 1;
    for (size_t i = home(h); as.sym.slots[i].rec; i = (i + 1) & mask) {
        const SymSlot &s = as.sym.slots[i];
        if (s.hash != h || s.len != n) continue;
        // a short name's copy is NUL-filled as buf is: one compare of fixed size, inline,
        // reads nothing beyond the slot
        const bool same = n <= SlotName
                              ? std::memcmp(s.name, buf, SlotName) == 0 || foldsame(s.name, buf, n)
                              : samename(as.sym.img.data() + size_t(s.rec - 1) * reclen, buf, n);
        if (same) {
            as.sym.last = i;
            return &s;
        }
    }
    return nullptr;
}

// The slot of record k, null when it is not indexed. The write-back that follows a lookup or
// an append of the record finds it in the slot they left.
static SymSlot *slotof(size_t k) {
    if (k >= as.sym.nindexed) return nullptr;
    if (as.sym.last < as.sym.slots.size() && as.sym.slots[as.sym.last].rec == k + 1)
        return &as.sym.slots[as.sym.last];
    uint32_t h;
    if (keyof(k, &h) < 0) return nullptr;
    const size_t mask = as.sym.slots.size() - 1;
    for (size_t i = home(h); as.sym.slots[i].rec; i = (i + 1) & mask)
        if (as.sym.slots[i].rec == k + 1) return &as.sym.slots[i];
    return nullptr;
}

// Marks the bytes [lo, hi) of as.sym.img as changed since the last write-back. Whole blocks are
// kept, so that a write-back costs what changed, not the span between the changes. Called
// before the bytes change: when memory runs out here, as.sym.img is left as it was, and a block is
// marked only once it is listed, so the file on disk never gets half a change.
static void dirty(size_t lo, size_t hi) {
    // a record or a value lies within two blocks, which the last change has mostly marked
    const size_t first = lo / blocksz, last = (hi - 1) / blocksz;
    if (hi > lo && last - first <= 1 && last < as.sym.isdirt.size() && as.sym.isdirt[first] &&
        as.sym.isdirt[last])
        return;
    if (as.sym.isdirt.size() < (hi + blocksz - 1) / blocksz)
        as.sym.isdirt.resize((hi + blocksz - 1) / blocksz);
    for (size_t b = lo / blocksz; b * blocksz < hi; b++) {
        if (as.sym.isdirt[b]) continue;
        as.sym.dirt.push_back(b);
        as.sym.isdirt[b] = true;
    }
}

// Writes the blocks b to e (excluded) of as.sym.img at their place in the file; 0 when they could
// not all be handed to it.
static int writeback(size_t b, size_t e) {
    size_t lo = b * blocksz, hi = e * blocksz < as.sym.img.size() ? e * blocksz : as.sym.img.size();
    if (lo >= hi) return 1;
    if (std::fseek(as.sym.fd, long(lo), SEEK_SET) != 0) return 0;
    return std::fwrite(as.sym.img.data() + lo, 1, hi - lo, as.sym.fd) == hi - lo;
}

int stlookup(Symref *r) {
    char buf[namelen];
    uint32_t h;
    const size_t n = getkey(buf, &h);
    const SymSlot *s = match(buf, n, h);
    if (!s) return 0;
    r->value = s->value;
    r->flag = s->flag;
    r->offset = uint32_t(size_t(s->rec - 1) * reclen);
    return 1;
}

// Each byte as a name's hash takes it: upper-cased where it may stand in a name, 0 where it
// ends one.
struct AheadFold {
    uint8_t of[256];
    constexpr AheadFold() : of() {
        for (int c = 0; c < 256; c++)
            of[c] = isnamech(c) ? uint8_t(upper(c)) : 0;
    }
};
static constexpr AheadFold fold;

// Where the run of a name's characters at q ends.
static const unsigned char *pastname(const unsigned char *q, const unsigned char *end) {
    while (q < end && fold.of[*q])
        q++;
    return q;
}

// Passes over the name at q; its hash as foldhash takes it, cut where a name is cut, goes
// into *h.
static const unsigned char *aheadname(const unsigned char *q, const unsigned char *end,
                                      uint32_t *h) {
    uint32_t x = foldseed;
    const unsigned char *cut = end - q > namelen - 1 ? q + namelen - 1 : end;
    for (uint8_t u; q < cut && (u = fold.of[*q]) != 0; q++)
        x = foldstep(x, u);
    *h = x;
    return pastname(q, end);
}

size_t aheadnames(const char *p, size_t n, int pass, uint32_t *out, size_t max) {
    size_t k = 0;
    // a line is read in pieces of at most 255 characters
    const unsigned char *q = reinterpret_cast<const unsigned char *>(p);
    const unsigned char *end = q + (n < 256 ? n : 256);
    // a label stands at the line's start; the operation's field after it names no symbol,
    // and a slot fetched for it would only take the place of one that is used
    if (q < end && fold.of[*q] && !isdec(*q) && k < max) q = aheadname(q, end, &out[k++]);
    // pass 1 only sizes a machine statement: of its names it looks up the label alone, and
    // the few operands it evaluates (of EQU, DS, a condition) are not worth a scan of every
    // line
    if (pass == 1) return k;
    if (q < end && *q == ':') q++;
    // most statements are indented by spaces, eight at a time
    while (end - q >= 8 && std::memcmp(q, "        ", 8) == 0)
        q += 8;
    while (q < end && (*q == ' ' || *q == '\t'))
        q++;
    q = pastname(q, end);
    while (q < end && k < max) {
        const unsigned char c = *q;
        if (fold.of[c]) {
            const unsigned char *from = q;
            if (isdec(c)) {
                // a number's letters go by with it
                q = pastname(q, end);
                continue;
            }
            q = aheadname(q, end, &out[k]);
            // a lone "$" is the location
            if (!(c == '$' && q - from == 1)) k++;
        } else if (c == '\'' || c == '"') {
            // a string holds no names
            for (q++; q < end && *q != c && *q != '\n'; q++) {
            }
            q++;
        } else if (c == '\n' || c == ';' || c == 0) {
            break;
        } else {
            q++;
        }
    }
    return k;
}

void stahead(const char *p, size_t n) {
    // an index that fits a core's own cache answers at once: the scan would cost more
    if (as.sym.slots.size() * sizeof(SymSlot) < (1u << 20)) return;
    uint32_t h[16];
    const size_t k = aheadnames(p, n, as.pass, h, sizeof h / sizeof h[0]);
    // a lookup of a full table goes on past the first two slots often enough (three times in
    // ten, in a table three fifths full) that the next two are fetched as well
    const size_t mask = as.sym.slots.size() - 1;
    for (size_t i = 0; i < k; i++) {
        const size_t at = home(h[i]);
        KELM_PREFETCH(as.sym.slots.data() + at);
        KELM_PREFETCH(as.sym.slots.data() + ((at + 2) & mask));
    }
}

int stfind() {
    Symref r;
    if (!stlookup(&r)) return 0;
    as.lbl_value = r.value;
    as.lbl_flag = r.flag;
    as.lbl_offset = r.offset;
    return 1;
}

const char *strec(int32_t k) {
    size_t at = size_t(uint32_t(k)) * reclen;
    return at + reclen <= as.sym.img.size() ? as.sym.img.data() + at : nullptr;
}

// The first append of the run creates the file; from then on it is held open for update.
static void hold() {
    FILE *f = fsopen(stname, "ab");
    if (!f) error("! Symbol Table Full");
    std::fclose(f);
    as.sym.fd = fsopen(stname, "r+b");
}

// Pass 2 notes each record it defines or meets as it goes: what it has met is what pass 1 had
// in its table at the same point.
static void note(size_t at) {
    if (as.pass != 2) return;
    const size_t k = at / reclen;
    if (as.sym.met.size() <= k) as.sym.met.resize(k + 1, 0);
    as.sym.met[k] = 1;
}

uint32_t stappend() {
    if (!as.sym.fd && !as.sym.stuck) hold();
    char rec[reclen] = {};
    getname(rec);
    size_t at = as.sym.img.size();
    // marked first: a block marked beyond the bytes as.sym.img holds writes back only those
    dirty(at, at + reclen);
    as.sym.img.append(rec, rec + reclen);
    as.stn = int32_t(uint32_t(as.stn) + 1u);
    note(at);
    indexnew();
    return uint32_t(at);
}

void addsym() { as.lbl_offset = stappend(); }

int stdefined() {
    Symref r;
    if (!stlookup(&r)) return 0;
    if (as.pass == 1) return 1;
    const size_t k = r.offset / reclen;
    return k < as.sym.met.size() && as.sym.met[k];
}

void stpass() { as.sym.met.clear(); }

int stwrite(uint32_t offset, uint32_t value, uint16_t flag) {
    if (!as.sym.fd && !as.sym.stuck) as.sym.fd = fsopen(stname, "r+b");
    if (!as.sym.fd && !as.sym.stuck) error("! Symbol Table Corrupted");
    size_t at = size_t(offset) + valat, old = as.sym.img.size();
    dirty(old < at ? old : at, at + 6);
    // a position past the end grows the file, the gap reading as NUL bytes
    if (old < at + 6) as.sym.img.resize(at + 6, 0);
    putint(as.sym.img.data() + at, int32_t(value));
    as.sym.img[at + 4] = char(flag & 0xFF);
    as.sym.img[at + 5] = char(flag >> 8);
    if (offset % reclen) {
        // off the record grid the bytes may land in names: index anew
        unindex();
    } else if (SymSlot *s = slotof(offset / reclen)) {
        s->value = value;
        s->flag = flag;
    }
    indexnew();
    note(offset);
    return 1;
}

int stupdate() { return stwrite(as.lbl_offset, as.lbl_value, as.lbl_flag); }

// A write-back that did not reach the file: reported once, and the run fails. The table in
// memory stays right, so lookups go on answering from it; the blocks are not tried again
// unless they change again, as a write made at each operation would not have been.
static void stfault() {
    lstfail("\n\a! Write Error in Symbol File\n", "Write Error in Symbol File");
    as.stbad = 1;
}

void stcheck() {
    if (as.sym.stuck) stfault();
}

// Writes every block marked as changed; 0 when some did not reach the file.
static int writedirt() {
    if (!as.sym.fd) as.sym.fd = fsopen(stname, "r+b");
    if (!as.sym.fd) return 0;
    std::sort(as.sym.dirt.begin(), as.sym.dirt.end());
    int ok = 1;
    for (size_t i = 0, j; i < as.sym.dirt.size(); i = j) {
        for (j = i + 1; j < as.sym.dirt.size() && as.sym.dirt[j] == as.sym.dirt[j - 1] + 1; j++) {
        }
        ok &= writeback(as.sym.dirt[i], as.sym.dirt[j - 1] + 1);
    }
    // the stream's buffer goes out here: a full disk or a size limit is met here at the latest
    if (std::fflush(as.sym.fd) != 0 || std::ferror(as.sym.fd)) ok = 0;
    std::clearerr(as.sym.fd);
    return ok;
}

void stsync() {
    if (as.sym.dirt.empty()) return;
    // a file that could not be emptied at the start was reported then, and is never written
    const int ok = as.sym.stuck || writedirt();
    for (size_t b : as.sym.dirt)
        as.sym.isdirt[b] = false;
    as.sym.dirt.clear();
    if (!ok) stfault();
}

int stclose() {
    stsync();
    if (as.sym.fd.close() != 0) stfault();
    return as.stbad;
}

}  // namespace kelm
