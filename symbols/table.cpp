// The symbol file "kelmsym.sym" and its three operations.
//
// The file is a sequence of 39-byte records that every lookup would have to scan from the
// start. Instead its bytes are kept in memory, as.sym.img, with a hash index over its whole
// records, and the changes are written back by stsync: before anything opens a file by name
// (the assembler may read this one itself) and at the end of the run. So the file on disk holds
// exactly what it would hold if every operation had opened, written and closed it. Nothing
// is ever read from the file: a run knows only the symbols it entered itself.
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

enum { reclen = SymRecLen, namelen = SymNameLen, valat = SymValueAt, flagat = SymFlagsAt };
enum { blocksz = 4096 };

static const char stname[] = "kelmsym.sym";

// A slot holds (record number + 1) << tagbits | tag, the tag being the top bits of the
// name's hash, so that most records of other names are passed over without reading them.
// 27 bits of record number go beyond the 2^32 / 39 records that 32-bit offsets can reach.
enum { tagbits = 5, tagmask = (1 << tagbits) - 1 };

// Empties the index; the next indexnew looks at every record again.
static void unindex() {
    as.sym.slots.clear();
    as.sym.nindexed = as.sym.nused = 0;
}

// The first slot to probe for hash h, mixed so that the low bits differ for similar names.
static size_t home(uint32_t h) {
    uint32_t x = h * 2654435769u;
    return size_t(x ^ x >> 15) & (as.sym.slots.size() - 1);
}

// The tag of hash h in a slot.
static uint32_t tagof(uint32_t h) { return h >> (32 - tagbits); }

// Indexes record k behind every slot of its probe run, so that the runs keep file order.
static void place(size_t k) {
    const char *rec = as.sym.img.data() + k * reclen;
    const void *end = std::memchr(rec, 0, namelen);
    // a name that runs through byte 32 equals no name stsym can hold
    if (!end) return;
    uint32_t h = foldhash(rec, size_t(static_cast<const char *>(end) - rec));
    size_t i = home(h), mask = as.sym.slots.size() - 1;
    while (as.sym.slots[i])
        i = (i + 1) & mask;
    as.sym.slots[i] = uint32_t(k + 1) << tagbits | tagof(h);
    as.sym.nused++;
}

// Doubles the table, which stays at most three quarters full; the records go back in file
// order.
static void grow() {
    as.sym.slots.assign(as.sym.slots.empty() ? 1024 : as.sym.slots.size() * 2, 0);
    as.sym.nused = 0;
    for (size_t k = 0; k < as.sym.nindexed; k++)
        place(k);
}

// Indexes every whole record that is not indexed yet; a partial record waits to be whole.
static void indexnew() {
    for (; (as.sym.nindexed + 1) * reclen <= as.sym.img.size(); as.sym.nindexed++) {
        if (4 * (as.sym.nused + 1) > 3 * as.sym.slots.size()) grow();
        place(as.sym.nindexed);
    }
}

void stfresh() {
    if (std::remove(stname) == 0 || whatis(stname) != 2) return;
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
    if (as.sym.slots.empty()) return -1;
    size_t mask = as.sym.slots.size() - 1;
    uint32_t h = foldhash(buf, n), tag = tagof(h);
    for (size_t i = home(h); as.sym.slots[i]; i = (i + 1) & mask) {
        if ((as.sym.slots[i] & tagmask) != tag) continue;
        size_t k = (as.sym.slots[i] >> tagbits) - 1;
        const char *rec = as.sym.img.data() + k * reclen;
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

// Marks the bytes [lo, hi) of as.sym.img as changed since the last write-back. Whole blocks are
// kept, so that a write-back costs what changed, not the span between the changes. Called
// before the bytes change: when memory runs out here, as.sym.img is left as it was, and a block is
// marked only once it is listed, so the file on disk never gets half a change.
static void dirty(size_t lo, size_t hi) {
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
    int32_t k = match(buf, getname(buf));
    if (k < 0) return 0;
    const char *rec = as.sym.img.data() + size_t(k) * reclen;
    r->value = uint32_t(getint(rec + valat));
    r->flag = getshort(rec + flagat);
    r->offset = uint32_t(size_t(k) * reclen);
    return 1;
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
    FILE *f = std::fopen(stname, "ab");
    if (!f) error("! Symbol Table Full");
    std::fclose(f);
    as.sym.fd = std::fopen(stname, "r+b");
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
    as.sym.img.insert(as.sym.img.end(), rec, rec + reclen);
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
    if (!as.sym.fd && !as.sym.stuck) as.sym.fd = std::fopen(stname, "r+b");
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
    if (!as.sym.fd) as.sym.fd = std::fopen(stname, "r+b");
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
    if (as.sym.fd && std::fclose(as.sym.fd) != 0) stfault();
    as.sym.fd = nullptr;
    return as.stbad;
}
