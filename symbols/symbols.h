// The symbol table: the symbol file "kelmsym.sym" and its lookups.
#pragma once

#include "base/codes.h"

#include <cstddef>
#include <cstdint>

namespace kelm {

// The start of a run: the table is empty, and "kelmsym.sym" of an earlier run is removed, or
// emptied where it cannot be removed; one that can be neither is never written.
void stfresh();
// Reports, as a failed write-back, a file that stfresh could neither remove nor empty.
void stcheck();

// A record of the table as a lookup finds it or an append makes it.
struct Symref {
    uint32_t value;   // its value
    uint16_t flag;    // its flags
    uint32_t offset;  // its file offset
};

// 1 when the name in stsym is in the table, its record in *r; the state is left alone.
int stlookup(Symref *r);
// Appends a record for the name in stsym, value 0 and flags 0; returns its file offset.
uint32_t stappend();
// Writes value and flag into the record at file offset at.
int stwrite(uint32_t at, uint32_t value, uint16_t flag);
// The same three for the statements, through the current symbol record: stfind loads
// lbl_value, lbl_flag and lbl_offset; addsym sets lbl_offset; stupdate writes lbl_value
// and lbl_flag at lbl_offset.
int stfind();
// A hint that changes nothing: the names of the source line at p (n bytes at most) are looked
// up soon, so their slots of the index are fetched into the cache while other work goes on.
void stahead(const char *p, size_t n);
// The names whose slots stahead fetches in the given pass: the hashes, as the index keys them,
// of the label and (in pass 2) of the operands' names of the line at p (n bytes at most), not
// of its operation, numbers, strings or comment; at most max of them into out. Returns how
// many.
size_t aheadnames(const char *p, size_t n, int pass, uint32_t *out, size_t max);
// 1 when the name in stsym is defined at this point of the pass: in pass 1 when it is in the
// table, in pass 2 when pass 2 has defined it, or met it as an external, so far.
int stdefined();
// A pass starts: pass 2 has met no record yet.
void stpass();
void addsym();
int stupdate();
// Record k of the symbol file (SymRecLen bytes), as the file holds it when every write-back
// has reached it; null past its last whole record.
const char *strec(int32_t k);
// Makes "kelmsym.sym" on disk hold exactly the records of the table; a failure is reported
// on stdlst and sets stbad.
void stsync();
// Syncs and releases the file at the end of a run; 1 when a write-back of the run failed.
int stclose();
// The warnings' notes (notes.cpp): something uses the record at offset; pass 2 defines the
// record last found or appended at the line under way.
void stuse(uint32_t offset);
void stdefat();
// Warns of every name that pass 2 defined and nothing used.
void stunused();

}  // namespace kelm
