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
#include "base/text.h"
#include "listing/listing.h"
#include "output/output.h"
#include "platform/platform.h"
#include "state/state.h"
#include "symbols/symbols.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace kelm {

enum { blocksz = 65536 };
enum { tagfirst = 1, tagkeepon = 2 };  // starts an item; its failure does not stop the item

static_assert(sizeof as.obj.held == blocksz && sizeof as.obj.tags == blocksz, "one block");

// The failure of one byte: counted once, reported once, and the run fails.
static void fault() {
    lstfail("\n\a! Write Error in Object File\n", "Write Error in Object File");
    as.relbad = 1;
}

// One byte by a write of its own, as the unbuffered writer does it.
static int put1(unsigned char c) {
    if (rawwrite(as.rel_handle, &c, 1) == 1) {
        as.obj.written++;
        return 1;
    }
    fault();
    return 0;
}

// The held bytes from index from, one by one, the failed byte of an item skipping the rest
// of that item unless its tag says it does not.
static void replay(int from) {
    int skipping = 0;
    for (int i = from; i < as.obj.nheld; i++) {
        if (as.obj.tags[i] & tagfirst) skipping = 0;
        if (skipping) continue;
        if (!put1(as.obj.held[i]) && !(as.obj.tags[i] & tagkeepon)) skipping = 1;
    }
}

// Writes the held bytes as one block; a short block goes on byte by byte, and the room
// reserved is no longer trusted.
static void flush() {
    int at = 0;
    while (at < as.obj.nheld) {
        std::ptrdiff_t n = rawwrite(as.rel_handle, as.obj.held + at, size_t(as.obj.nheld - at));
        if (n <= 0) break;
        at += int(n);
        as.obj.written += n;
    }
    if (at < as.obj.nheld) {
        replay(at);
        as.obj.direct = 1;
    }
    as.obj.nheld = 0;
}

// Room for the next block behind the bytes written, or the unbuffered path from here on.
static void reserve() {
    if (as.obj.direct) return;
    int64_t want = as.obj.written + blocksz;
    if (want <= as.obj.reserved) return;
    if (!rawfits(want)) {
        as.obj.direct = 1;
        return;
    }
    as.obj.stretched = 1;
    if (!rawreserve(as.rel_handle, as.obj.reserved, want)) {
        as.obj.direct = 1;
        return;
    }
    as.obj.reserved = want;
}

// Entering an encoding step; the outermost one starts an item, which must fit in the block.
static void enter() {
    if (as.obj.depth++) return;
    as.obj.first = 1;
    as.obj.keepon = 0;
    if (as.obj.direct || as.obj.written + as.obj.nheld + ObjItemMax <= as.obj.reserved) return;
    flush();
    reserve();
}

// Leaving an encoding step.
static void leave() { as.obj.depth--; }

int relopen(const char *path) {
    if (as.rel_handle >= 0) relclose();
    stsync();
    as.rel_handle = rawcreate(path);
    as.relbad = 0;
    as.obj.nheld = as.obj.depth = as.obj.stretched = 0;
    as.obj.written = as.obj.reserved = 0;
    as.obj.direct = 1;
    if (as.rel_handle < 0) return 0;
    as.obj.direct = !rawregular(as.rel_handle);
    reserve();
    return 1;
}

int relclose() {
    if (as.rel_handle >= 0) {
        if (!as.obj.direct) flush();
        // a file longer than its bytes would be a wrong object file: count it as failed
        if (as.obj.stretched && !rawcut(as.rel_handle, as.obj.written)) as.relbad = 1;
        as.rel_handle.close();
    }
    as.obj.nheld = as.obj.depth = as.obj.stretched = 0;
    as.obj.direct = 1;
    return as.relbad != 0;
}

void relsync() {
    if (as.rel_handle < 0) return;
    if (!as.obj.direct) flush();
    // the room reserved ahead reads as zero bytes that were never written
    if (as.obj.stretched && !rawcut(as.rel_handle, as.obj.written)) as.relbad = 1;
    as.obj.stretched = 0;
    as.obj.reserved = as.obj.written;
}

int putbits(int32_t fld) {
    enter();
    unsigned char c = (unsigned char)(uint32_t(fld) & 0xFFu);
    int ok = 1;
    if (as.obj.direct) {
        ok = put1(c);
    } else {
        as.obj.held[as.obj.nheld] = c;
        as.obj.tags[as.obj.nheld] =
            (unsigned char)((as.obj.first ? tagfirst : 0) | (as.obj.keepon ? tagkeepon : 0));
        as.obj.nheld++;
    }
    as.obj.first = as.obj.keepon = 0;
    leave();
    return ok;
}

void putzeros(int32_t n) {
    while (n > 0) {
        enter();
        if (as.obj.direct) {
            put1(0);
            n--;
        } else {
            // enter left room for at least one item; each zero byte is an item of its own
            int64_t room = as.obj.reserved - as.obj.written - as.obj.nheld;
            int k = room < n ? int(room) : int(n);
            std::memset(as.obj.held + as.obj.nheld, 0, size_t(k));
            std::memset(as.obj.tags + as.obj.nheld, tagfirst, size_t(k));
            as.obj.nheld += k;
            n -= k;
        }
        leave();
    }
}

int putfld(int32_t fld) {
    enter();
    uint32_t f = uint32_t(fld);
    int ok = putbits(int32_t(f & 0xFFu)) && putbits(int32_t((f >> 8) & 0xFFu));
    leave();
    return ok;
}

int putfld32(int32_t fld) {
    enter();
    uint32_t f = uint32_t(fld);
    int ok = 1;
    for (int i = 0; i < 4 && ok; i++)
        ok = putbits(int32_t((f >> (8 * i)) & 0xFFu));
    leave();
    return ok;
}

int putprogname(const char *name) {
    enter();
    int j = 0;
    while (j < ObjNameMax && name[j])
        j++;
    as.obj.keepon = 1;  // the characters are tried even when the length byte failed
    int ok = putbits(j + ObjLenBias);
    for (int i = 0; i < j; i++) {
        if (!putbits((unsigned char)name[i])) {
            ok = 0;
            break;
        }
    }
    leave();
    return ok;
}

int putrel(ObjItem item, int32_t field, const char *name) {
    // the item of almost every byte, one code byte, goes straight into a block with room:
    // what enter and putbits would do for it, without their steps
    if (item == ObjItem::Abs && as.obj.depth == 0 && !as.obj.direct &&
        as.obj.written + as.obj.nheld + ObjItemMax <= as.obj.reserved) {
        as.obj.held[as.obj.nheld] = (unsigned char)(uint32_t(field) & 0xFFu);
        as.obj.tags[as.obj.nheld++] = tagfirst;
        as.obj.first = as.obj.keepon = 0;
        return 1;
    }
    enter();
    int ok = 1;
    if (!name) name = "";
    switch (item) {
    case ObjItem::Abs: ok = putbits(field); break;
    case ObjItem::Rel:
    case ObjItem::Start: ok = putfld(field); break;
    case ObjItem::Name: ok = putprogname(name); break;
    case ObjItem::Ext:
    case ObjItem::Entry: ok = putfld(field) && putprogname(name); break;
    case ObjItem::Size: ok = putfld32(field); break;
    case ObjItem::Close: break;  // closes the file's items and writes nothing
    }
    leave();
    return ok;
}

// Four bytes and four tags are stored whatever n is, in one move each, and only n of them
// counted: the bytes past n lie beyond the held ones, where the next bytes overwrite them.
int putcode(int32_t value, int32_t n) {
    if (as.obj.depth != 0 || as.obj.direct || n <= 0 || n > 4 || as.obj.nheld > blocksz - 4 ||
        as.obj.written + as.obj.nheld + (n - 1) + ObjItemMax > as.obj.reserved)
        return 0;
    const uint32_t v = uint32_t(value);
    const unsigned char bytes[4] = {(unsigned char)(v & 0xFFu), (unsigned char)(v >> 8 & 0xFFu),
                                    (unsigned char)(v >> 16 & 0xFFu),
                                    (unsigned char)(v >> 24 & 0xFFu)};
    static const unsigned char tags[4] = {tagfirst, tagfirst, tagfirst, tagfirst};
    std::memcpy(as.obj.held + as.obj.nheld, bytes, 4);
    std::memcpy(as.obj.tags + as.obj.nheld, tags, 4);
    as.obj.nheld += n;
    as.obj.first = as.obj.keepon = 0;
    return 1;
}

// The high 16 bits of v, sign-extended.
static int32_t high(int32_t v) {
    int32_t h = int32_t(uint32_t(v) >> 16);
    return h & 0x8000 ? h - 0x10000 : h;
}

void objemit(Emit kind, int32_t value, int32_t n) {
    switch (kind) {
    case Emit::Abs:
        if (putcode(value, n)) break;
        for (int32_t i = 0; i < n; i++) {
            putrel(ObjItem::Abs, value);
            value = sar(value, 8);
        }
        break;
    case Emit::Rel:
        // a count that is not even stops here too instead of running below zero
        while (n > 0) {
            putrel(ObjItem::Rel, value);
            n -= 2;
            if (n > 0) value = high(value);
        }
        break;
    case Emit::Zeros: putzeros(n); break;
    }
}

void putname() {
    // only the backslash parts directories: a drive prefix stays in the name
    const char *bs = std::strrchr(as.objfn, '\\');
    const char *name = bs ? bs + 1 : as.objfn;
    char module[ObjNameMax + 1];
    int j = 0;
    while (j < ObjNameMax && name[j] && name[j] != '.') {
        module[j] = name[j];
        j++;
    }
    module[j] = 0;
    putrel(ObjItem::Name, 0, module);
}

void putsz() { putrel(ObjItem::Size, as.loc); }

void putend() {
    putrel(ObjItem::Start, as.endv);
    putrel(ObjItem::Close, 0);
}

}  // namespace kelm
