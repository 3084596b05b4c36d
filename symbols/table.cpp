// The symbol file "kelmsym.sym" and its three operations.
//
// The file is a sequence of 39-byte records that every lookup would have to scan from the
// start. Instead its bytes are kept in memory, img, with a hash index over its whole records,
// and the changes are written back by stsync: before anything opens a file by name (the
// assembler may read this one itself) and at the end of the run. So the file on disk holds
// exactly what it would hold if every operation had opened, written and closed it.
//
// The index is an open-addressing table of record numbers, keyed by the name folded to upper
// case; it holds no names of its own, only a record number and a few bits of the key's hash
// in 32 bits a slot, so that it stays small enough for the cache that every lookup goes
// through. Records whose names differ only in case share a key. Slots
// are probed one after the other and never emptied, and records are indexed in file order,
// so the records of one key meet a probe in file order: a case-blind lookup takes the first
// whose folded name equals, a case-sensitive one the first with the exact bytes. Both find
// the record that a scan from the start would have found, whatever casesens is at the time.
//
// The memory belongs to one state record: resetstate clears stlive, and the next operation
// forgets what an earlier state left behind, as a fresh directory would.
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

namespace {

// The record image and the index are read at random by every lookup.
template <class T> struct TableAlloc {
    using value_type = T;
    TableAlloc() = default;
    template <class U> TableAlloc(const TableAlloc<U> &) {}
    T *allocate(size_t n) {
        if (void *p = tablealloc(n * sizeof(T))) return static_cast<T *>(p);
        throw std::bad_alloc();
    }
    void deallocate(T *p, size_t) { tablefree(p); }
    template <class U> bool operator==(const TableAlloc<U> &) const { return true; }
    template <class U> bool operator!=(const TableAlloc<U> &) const { return false; }
};

}  // namespace

enum { reclen = SymRecLen, namelen = SymNameLen, valat = SymValueAt, flagat = SymFlagsAt };
enum { blocksz = 4096 };

static const char stname[] = "kelmsym.sym";

// A slot holds (record number + 1) << tagbits | tag, the tag being the top bits of the
// name's hash, so that most records of other names are passed over without reading them.
// 27 bits of record number go beyond the 2^32 / 39 records that 32-bit offsets can reach.
enum { tagbits = 5, tagmask = (1 << tagbits) - 1 };

static std::vector<char, TableAlloc<char>> img;            // the file's bytes as they must be
static FILE *fd;                                           // the file held open for update, or null
static bool loaded;                                        // img was read in at the first access
static std::vector<size_t> dirt;                           // blocks of img not yet on disk
static std::vector<bool> isdirt;                           // per block: it is in dirt
static std::vector<uint32_t, TableAlloc<uint32_t>> slots;  // the index; a power of two, or 0
static size_t nindexed;  // whole records looked at by the index, from the first
static size_t nused;     // slots in use

// Empties the index; the next indexnew looks at every record again.
static void unindex() {
    slots.clear();
    nindexed = nused = 0;
}

// Drops the table of an earlier run; the file itself stays as it is.
static void forget() {
    if (fd) std::fclose(fd);
    fd = nullptr;
    img.clear();
    loaded = false;
    dirt.clear();
    isdirt.clear();
    unindex();
}

// A state record reset since the table was last used does not own it any more.
static void fresh() {
    if (as.stlive) return;
    forget();
    as.stlive = 1;
}

// The first slot to probe for hash h, mixed so that the low bits differ for similar names.
static size_t home(uint32_t h) {
    uint32_t x = h * 2654435769u;
    return size_t(x ^ x >> 15) & (slots.size() - 1);
}

// The tag of hash h in a slot.
static uint32_t tagof(uint32_t h) { return h >> (32 - tagbits); }

// Indexes record k behind every slot of its probe run, so that the runs keep file order.
static void place(size_t k) {
    const char *rec = img.data() + k * reclen;
    const void *end = std::memchr(rec, 0, namelen);
    // a name that runs through byte 32 equals no name stsym can hold
    if (!end) return;
    uint32_t h = foldhash(rec, size_t(static_cast<const char *>(end) - rec));
    size_t i = home(h), mask = slots.size() - 1;
    while (slots[i])
        i = (i + 1) & mask;
    slots[i] = uint32_t(k + 1) << tagbits | tagof(h);
    nused++;
}

// Doubles the table, which stays at most three quarters full; the records go back in file
// order.
static void grow() {
    slots.assign(slots.empty() ? 1024 : slots.size() * 2, 0);
    nused = 0;
    for (size_t k = 0; k < nindexed; k++)
        place(k);
}

// Indexes every whole record that is not indexed yet; a partial record waits to be whole.
static void indexnew() {
    for (; (nindexed + 1) * reclen <= img.size(); nindexed++) {
        if (4 * (nused + 1) > 3 * slots.size()) grow();
        place(nindexed);
    }
}

// A file left by an earlier run, when it could not be removed, is scanned like any other.
static void ready() {
    fresh();
    if (loaded) return;
    loaded = true;
    FILE *f = std::fopen(stname, "rb");
    if (!f) return;
    char buf[8192];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        img.insert(img.end(), buf, buf + n);
    std::fclose(f);
    indexnew();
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

// 1 when the name of the record at rec is the n-byte name buf under the case rule in force.
static int samename(const char *rec, const char *buf, size_t n) {
    if (rec[n] != 0) return 0;
    // names are mostly stored as they are sought, so the exact bytes are tried first
    if (std::memcmp(rec, buf, n) == 0) return 1;
    if (as.casesens) return 0;
    for (size_t i = 0; i < n; i++)
        if (upper((unsigned char)rec[i]) != upper((unsigned char)buf[i])) return 0;
    return 1;
}

// The first record whose name equals the n-byte name buf under the case rule of casesens;
// -1 when none.
static int32_t match(const char *buf, size_t n) {
    if (slots.empty()) return -1;
    size_t mask = slots.size() - 1;
    uint32_t h = foldhash(buf, n), tag = tagof(h);
    for (size_t i = home(h); slots[i]; i = (i + 1) & mask) {
        if ((slots[i] & tagmask) != tag) continue;
        size_t k = (slots[i] >> tagbits) - 1;
        const char *rec = img.data() + k * reclen;
        // the value behind the name is read next, and a record often spans two cache lines
        KELM_PREFETCH(rec + reclen - 1);
        if (samename(rec, buf, n)) return int32_t(k);
    }
    return -1;
}

// The 16-bit number at a, low byte first.
static uint16_t getshort(const char *a) {
    return uint16_t(unsigned((unsigned char)a[0]) | unsigned((unsigned char)a[1]) << 8);
}

// Marks the bytes [lo, hi) of img as changed since the last write-back. Whole blocks are
// kept, so that a write-back costs what changed, not the span between the changes. Called
// before the bytes change: when memory runs out here, img is left as it was, and a block is
// marked only once it is listed, so the file on disk never gets half a change.
static void dirty(size_t lo, size_t hi) {
    if (isdirt.size() < (hi + blocksz - 1) / blocksz) isdirt.resize((hi + blocksz - 1) / blocksz);
    for (size_t b = lo / blocksz; b * blocksz < hi; b++) {
        if (isdirt[b]) continue;
        dirt.push_back(b);
        isdirt[b] = true;
    }
}

// Writes the blocks b to e (excluded) of img at their place in the file; 0 when they could
// not all be handed to it.
static int writeback(size_t b, size_t e) {
    size_t lo = b * blocksz, hi = e * blocksz < img.size() ? e * blocksz : img.size();
    if (lo >= hi) return 1;
    if (std::fseek(fd, long(lo), SEEK_SET) != 0) return 0;
    return std::fwrite(img.data() + lo, 1, hi - lo, fd) == hi - lo;
}

void stinit() { forget(); }

int stfind() {
    as.stptr = &as.st;
    ready();
    char buf[namelen];
    int32_t k = match(buf, getname(buf));
    if (k < 0) return 0;
    const char *rec = img.data() + size_t(k) * reclen;
    as.lbl_value = uint32_t(getint(rec + valat));
    as.lbl_flag = getshort(rec + flagat);
    as.lbl_offset = uint32_t(size_t(k) * reclen);
    as.stptr->value = as.lbl_value;
    as.stptr->flags = as.lbl_flag;
    return 1;
}

// The first append of the run creates the file; from then on it is held open for update.
static void hold() {
    FILE *f = std::fopen(stname, "ab");
    if (!f) error("! Symbol Table Full");
    std::fclose(f);
    fd = std::fopen(stname, "r+b");
}

void addsym() {
    ready();
    if (!fd) hold();
    char rec[reclen] = {};
    getname(rec);
    size_t at = img.size();
    // marked first: a block marked beyond the bytes img holds writes back only those
    dirty(at, at + reclen);
    img.insert(img.end(), rec, rec + reclen);
    as.lbl_offset = uint32_t(at);
    as.stn = int32_t(uint32_t(as.stn) + 1u);
    indexnew();
}

int stupdate() {
    ready();
    if (!fd) fd = std::fopen(stname, "r+b");
    if (!fd) error("! Symbol Table Corrupted");
    size_t at = size_t(as.lbl_offset) + valat, old = img.size();
    dirty(old < at ? old : at, at + 6);
    // a position past the end grows the file, the gap reading as NUL bytes
    if (old < at + 6) img.resize(at + 6, 0);
    putint(img.data() + at, int32_t(as.lbl_value));
    img[at + 4] = char(as.lbl_flag & 0xFF);
    img[at + 5] = char(as.lbl_flag >> 8);
    if (as.lbl_offset % reclen) {
        // off the record grid the bytes may land in names: index anew
        unindex();
    }
    indexnew();
    as.stptr = &as.st;
    as.stptr->value = as.lbl_value;
    as.stptr->flags = as.lbl_flag;
    return 1;
}

// A write-back that did not reach the file: reported once, and the run fails. The table in
// memory stays right, so lookups go on answering from it; the blocks are not tried again
// unless they change again, as a write made at each operation would not have been.
static void stfault() {
    lstput("\n\a! Write Error in Symbol File\n");
    as.stbad = 1;
}

void stsync() {
    fresh();
    if (dirt.empty()) return;
    if (!fd) fd = std::fopen(stname, "r+b");
    std::sort(dirt.begin(), dirt.end());
    int ok = fd != nullptr;
    for (size_t i = 0, j; fd && i < dirt.size(); i = j) {
        for (j = i + 1; j < dirt.size() && dirt[j] == dirt[j - 1] + 1; j++) {
        }
        ok &= writeback(dirt[i], dirt[j - 1] + 1);
    }
    // the stream's buffer goes out here: a full disk or a size limit is met here at the latest
    if (fd && (std::fflush(fd) != 0 || std::ferror(fd))) ok = 0;
    if (fd) std::clearerr(fd);
    for (size_t b : dirt)
        isdirt[b] = false;
    dirt.clear();
    if (!ok) stfault();
}

int stclose() {
    stsync();
    if (fd && std::fclose(fd) != 0) stfault();
    fd = nullptr;
    return as.stbad;
}
