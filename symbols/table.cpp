// The symbol file "kelmsym.sym" and its three operations.
//
// The file is a sequence of 39-byte records that every lookup would have to scan from the
// start. Instead its bytes are kept in memory, img, with a hash index over its whole records,
// and the changes are written back by stsync: before anything opens a file by name (the
// assembler may read this one itself) and at the end of the run. So the file on disk holds
// exactly what it would hold if every operation had opened, written and closed it.
//
// The index keys a record by its name folded to upper case; records whose names differ only
// in case share a key and chain in file order. A case-blind lookup takes the first of the
// chain, a case-sensitive one walks it for the exact bytes: both find the first record that
// a scan from the start would have found, whatever casesens is at the time.
//
// The memory belongs to one state record: resetstate clears stlive, and the next operation
// forgets what an earlier state left behind, as a fresh directory would.
#include "driver/driver.h"
#include "driver/text.h"
#include "state/state.h"
#include "symbols/symbols.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

enum { reclen = 39, namelen = 33, valat = 33, flagat = 37 };

static const char stname[] = "kelmsym.sym";

struct Chain {
    int32_t first, last;  // the first and the last record of one folded name
};

static std::vector<char> img;                         // the file's bytes as they must be
static FILE *fd;                                      // the file held open for update, or null
static bool loaded;                                   // img was read in at the first access
static size_t dlo, dhi;                               // bytes of img not yet on disk: [dlo, dhi)
static std::unordered_map<std::string, Chain> names;  // folded name -> its records
static std::vector<int32_t> nextrec;                  // per indexed record: next of its name

// Drops the table of an earlier run; the file itself stays as it is.
static void forget() {
    if (fd) std::fclose(fd);
    fd = nullptr;
    img.clear();
    loaded = false;
    dlo = dhi = 0;
    names.clear();
    nextrec.clear();
}

// A state record reset since the table was last used does not own it any more.
static void fresh() {
    if (as.stlive) return;
    forget();
    as.stlive = 1;
}

// The name of the record at rec, folded as the case-blind comparison folds it.
static std::string foldname(const char *rec, size_t n) {
    std::string s(rec, n);
    for (char &c : s)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return s;
}

// Indexes every whole record that is not indexed yet; a partial record waits to be whole.
static void indexnew() {
    while ((nextrec.size() + 1) * reclen <= img.size()) {
        int32_t k = int32_t(nextrec.size());
        nextrec.push_back(-1);
        const char *rec = img.data() + size_t(k) * reclen;
        const void *end = std::memchr(rec, 0, namelen);
        // a name that runs through byte 32 equals no name stsym can hold
        if (!end) continue;
        auto at = names.try_emplace(foldname(rec, size_t(static_cast<const char *>(end) - rec)),
                                    Chain{k, k});
        if (at.second) continue;
        nextrec[size_t(at.first->second.last)] = k;
        at.first->second.last = k;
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
static void getname(char *buf) {
    std::memset(buf, 0, namelen);
    for (int i = 0; i < namelen - 1; i++) {
        buf[i] = char(as.stsym[i]);
        if (!buf[i]) break;
    }
}

// The first record whose name equals buf under the case rule of casesens; -1 when none.
static int32_t match(const char *buf) {
    size_t n = std::strlen(buf);
    auto at = names.find(foldname(buf, n));
    if (at == names.end()) return -1;
    int32_t k = at->second.first;
    if (!as.casesens) return k;
    for (; k >= 0; k = nextrec[size_t(k)])
        if (std::memcmp(img.data() + size_t(k) * reclen, buf, n + 1) == 0) return k;
    return -1;
}

// The 16-bit number at a, low byte first.
static uint16_t getshort(const char *a) {
    return uint16_t(unsigned((unsigned char)a[0]) | unsigned((unsigned char)a[1]) << 8);
}

// Marks the bytes [lo, hi) of img as changed since the last write-back.
static void dirty(size_t lo, size_t hi) {
    if (dlo == dhi) {
        dlo = lo;
        dhi = hi;
        return;
    }
    if (lo < dlo) dlo = lo;
    if (hi > dhi) dhi = hi;
}

void stinit() { forget(); }

int stfind() {
    as.stptr = &as.st;
    ready();
    char buf[namelen];
    getname(buf);
    int32_t k = match(buf);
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
    as.lbl_offset = uint32_t(at);
    img.insert(img.end(), rec, rec + reclen);
    dirty(at, at + reclen);
    as.stn = int32_t(uint32_t(as.stn) + 1u);
    indexnew();
}

int stupdate() {
    ready();
    if (!fd) fd = std::fopen(stname, "r+b");
    if (!fd) error("! Symbol Table Corrupted");
    size_t at = size_t(as.lbl_offset) + valat, old = img.size();
    // a position past the end grows the file, the gap reading as NUL bytes
    if (old < at + 6) img.resize(at + 6, 0);
    putint(img.data() + at, int32_t(as.lbl_value));
    img[at + 4] = char(as.lbl_flag & 0xFF);
    img[at + 5] = char(as.lbl_flag >> 8);
    dirty(old < at ? old : at, at + 6);
    if (as.lbl_offset % reclen) {
        // off the record grid the bytes may land in names: index anew
        names.clear();
        nextrec.clear();
    }
    indexnew();
    as.stptr = &as.st;
    as.stptr->value = as.lbl_value;
    as.stptr->flags = as.lbl_flag;
    return 1;
}

void stsync() {
    fresh();
    if (dlo == dhi) return;
    if (!fd) fd = std::fopen(stname, "r+b");
    // write failures go unreported, as they would at each operation
    if (fd && std::fseek(fd, long(dlo), SEEK_SET) == 0)
        std::fwrite(img.data() + dlo, 1, dhi - dlo, fd);
    if (fd) std::fflush(fd);
    dlo = dhi = 0;
}

void stclose() {
    stsync();
    if (fd) std::fclose(fd);
    fd = nullptr;
}
