// The object file writer: the header, the code, the symbol records and the start address.
//
// The file is a plain byte stream, and the writer's contract is byte by byte: a byte that
// cannot be written prints its message at that byte, among the listing lines, and the item
// rules decide which of the item's later bytes are still tried. One write per byte keeps
// that contract but costs a system call per byte, so the bytes are held in a block instead.
//
// Holding bytes back must not move a failure away from its byte. So before the block takes
// a byte, the file's room for the whole block is reserved (rawreserve, allocated on disk
// from the end of the file written so far); a write into reserved room does not fail for
// want of space or by the file-size limit. When the room cannot be had (a full disk, a size
// limit too close for a whole block, a file that is no regular file), the held bytes are
// written out and every later byte goes by a write of its own: each failure is then met at
// its own byte, exactly as without a block. The limit is read before reserving, since a
// reservation past it would raise the size signal at a byte that still fits.
//
// Should a block write come up short all the same (a file system that does not keep its
// reservations), the held bytes from the first one not written are replayed one by one
// through the same rules, kept as a tag per byte; the file gets the same bytes and the
// messages come in the same number, only at the end of the block rather than at their byte.
//
// A reservation stretches the file, so closing cuts it back to the bytes written.
#include "base/formats.h"
#include "listing/listing.h"
#include "output/output.h"
#include "platform/platform.h"
#include "state/state.h"
#include "symbols/symbols.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

enum { blocksz = 65536 };
enum { tagfirst = 1, tagkeepon = 2 };  // starts an item; its failure does not stop the item

static unsigned char held[blocksz];  // bytes not yet written, in file order
static unsigned char tags[blocksz];  // one tag per held byte
static int nheld;                    // number of held bytes
static int direct = 1;               // no room reserved: every byte goes by its own write
static int stretched;                // a reservation was tried: the file may be too long
static int64_t written;              // bytes in the file, where the next write lands
static int64_t reserved;             // end of the room reserved
static int depth;                    // nesting of the encoding steps under way
static int first;                    // the next byte starts an item
static int keepon;                   // a failure of the next byte does not stop its item

// The failure of one byte: counted once, reported once, and the run fails.
static void fault() {
    lstput("\n\a! Write Error in Object File\n");
    as.relbad = 1;
}

// One byte by a write of its own, as the unbuffered writer does it.
static int put1(unsigned char c) {
    if (rawwrite(as.rel_handle, &c, 1) == 1) {
        written++;
        return 1;
    }
    fault();
    return 0;
}

// The held bytes from index from, one by one, the failed byte of an item skipping the rest
// of that item unless its tag says it does not.
static void replay(int from) {
    int skipping = 0;
    for (int i = from; i < nheld; i++) {
        if (tags[i] & tagfirst) skipping = 0;
        if (skipping) continue;
        if (!put1(held[i]) && !(tags[i] & tagkeepon)) skipping = 1;
    }
}

// Writes the held bytes as one block; a short block goes on byte by byte, and the room
// reserved is no longer trusted.
static void flush() {
    int at = 0;
    while (at < nheld) {
        std::ptrdiff_t n = rawwrite(as.rel_handle, held + at, size_t(nheld - at));
        if (n <= 0) break;
        at += int(n);
        written += n;
    }
    if (at < nheld) {
        replay(at);
        direct = 1;
    }
    nheld = 0;
}

// Room for the next block behind the bytes written, or the unbuffered path from here on.
static void reserve() {
    if (direct) return;
    int64_t want = written + blocksz;
    if (want <= reserved) return;
    if (!rawfits(want)) {
        direct = 1;
        return;
    }
    stretched = 1;
    if (!rawreserve(as.rel_handle, reserved, want)) {
        direct = 1;
        return;
    }
    reserved = want;
}

// Entering an encoding step; the outermost one starts an item, which must fit in the block.
static void enter() {
    if (depth++) return;
    first = 1;
    keepon = 0;
    if (direct || written + nheld + ObjItemMax <= reserved) return;
    flush();
    reserve();
}

// Leaving an encoding step.
static void leave() { depth--; }

int relopen(const char *path) {
    if (as.rel_handle >= 0) relclose();
    stsync();
    as.rel_handle = rawcreate(path);
    as.relbad = 0;
    nheld = depth = stretched = 0;
    written = reserved = 0;
    direct = 1;
    if (as.rel_handle < 0) return 0;
    direct = !rawregular(as.rel_handle);
    reserve();
    return 1;
}

int relclose() {
    if (as.rel_handle >= 0) {
        if (!direct) flush();
        // a file longer than its bytes would be a wrong object file: count it as failed
        if (stretched && !rawcut(as.rel_handle, written)) as.relbad = 1;
        rawclose(as.rel_handle);
        as.rel_handle = -1;
    }
    nheld = depth = stretched = 0;
    direct = 1;
    return as.relbad != 0;
}

void relsync() {
    if (as.rel_handle < 0) return;
    if (!direct) flush();
    // the room reserved ahead reads as zero bytes that were never written
    if (stretched && !rawcut(as.rel_handle, written)) as.relbad = 1;
    stretched = 0;
    reserved = written;
}

int putbits(int32_t fld) {
    enter();
    unsigned char c = (unsigned char)(uint32_t(fld) & 0xFFu);
    int ok = 1;
    if (direct) {
        ok = put1(c);
    } else {
        held[nheld] = c;
        tags[nheld] = (unsigned char)((first ? tagfirst : 0) | (keepon ? tagkeepon : 0));
        nheld++;
    }
    first = keepon = 0;
    leave();
    return ok;
}

void putzeros(int32_t n) {
    while (n > 0) {
        enter();
        if (direct) {
            put1(0);
            n--;
        } else {
            // enter left room for at least one item; each zero byte is an item of its own
            int64_t room = reserved - written - nheld;
            int k = room < n ? int(room) : int(n);
            std::memset(held + nheld, 0, size_t(k));
            std::memset(tags + nheld, tagfirst, size_t(k));
            nheld += k;
            n -= k;
        }
        leave();
    }
}

int putfld() {
    enter();
    uint32_t f = uint32_t(as.field);
    int ok = putbits(int32_t(f & 0xFFu)) && putbits(int32_t((f >> 8) & 0xFFu));
    leave();
    return ok;
}

int putfld32() {
    enter();
    uint32_t f = uint32_t(as.field);
    int ok = 1;
    for (int i = 0; i < 4 && ok; i++)
        ok = putbits(int32_t((f >> (8 * i)) & 0xFFu));
    leave();
    return ok;
}

int putprogname() {
    enter();
    int j = 0;
    while (j < ObjNameMax && as.symbol[j])
        j++;
    keepon = 1;  // the characters are tried even when the length byte failed
    int ok = putbits(j + 4);
    for (int i = 0; i < j; i++) {
        if (!putbits((unsigned char)as.symbol[i])) {
            ok = 0;
            break;
        }
    }
    leave();
    return ok;
}

int putrel() {
    // the item of almost every byte, one code byte, goes straight into a block with room:
    // what enter and putbits would do for it, without their steps
    if (as.item == ObjItem::Abs && depth == 0 && !direct &&
        written + nheld + ObjItemMax <= reserved) {
        held[nheld] = (unsigned char)(uint32_t(as.field) & 0xFFu);
        tags[nheld++] = tagfirst;
        first = keepon = 0;
        return 1;
    }
    enter();
    int ok = 1;
    switch (as.item) {
    case ObjItem::Abs: ok = putbits(as.field); break;
    case ObjItem::Rel:
    case ObjItem::Start: ok = putfld(); break;
    case ObjItem::Name: ok = putprogname(); break;
    case ObjItem::Ext:
    case ObjItem::Entry: ok = putfld() && putprogname(); break;
    case ObjItem::Size: ok = putfld32(); break;
    case ObjItem::Close: break;  // closes the file's items and writes nothing
    }
    leave();
    return ok;
}

void putname() {
    // only the backslash parts directories: a drive prefix stays in the name
    const char *bs = std::strrchr(as.objfn, '\\');
    const char *name = bs ? bs + 1 : as.objfn;
    int j = 0;
    while (j < ObjNameMax && name[j] && name[j] != '.') {
        as.symbol[j] = name[j];
        j++;
    }
    as.symbol[j] = 0;
    as.item = ObjItem::Name;
    putrel();
}

void putsz() {
    as.item = ObjItem::Size;
    as.field = as.loc;
    putrel();
}

void putend() {
    as.item = ObjItem::Start;
    as.field = as.endv;
    putrel();
    as.item = ObjItem::Close;
    putrel();
}
