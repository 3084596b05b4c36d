// The symbol table: the symbol file "kelmsym.sym", its lookups, and the step after pass 2.
#pragma once

#include "base/codes.h"

// The start of a run: the table is empty, and "kelmsym.sym" of an earlier run is removed, or
// emptied where it cannot be removed; one that can be neither is never written.
void stfresh();
// Reports, as a failed write-back, a file that stfresh could neither remove nor empty.
void stcheck();
// 1 when the name in stsym is in the table; loads lbl_value, lbl_flag and lbl_offset.
int stfind();
// 1 when the name in stsym is defined at this point of the pass: in pass 1 when it is in the
// table, in pass 2 when pass 2 has defined it, or met it as an external, so far.
int stdefined();
// A pass starts: pass 2 has met no record yet.
void stpass();
// Appends a record for the name in stsym, value 0 and flags 0; sets lbl_offset.
void addsym();
// Writes lbl_value and lbl_flag into the record at lbl_offset.
int stupdate();
// Record k of the symbol file (SymRecLen bytes), as the file holds it when every write-back
// has reached it; null past its last whole record.
const char *strec(int32_t k);
// Makes "kelmsym.sym" on disk hold exactly the records of the table; a failure is reported
// on stdlst and sets stbad.
void stsync();
// Syncs and releases the file at the end of a run; 1 when a write-back of the run failed.
int stclose();
// The symbol listing and the entry and external records of the object file.
void putexs();
// Lists the record cp in the symbol table.
void show(const char *cp);
// Writes an object record of item i for the record cp.
void putex(const char *cp, ObjItem i);
// The warnings' notes of the record last found or appended (notes.cpp): something uses it;
// pass 2 defines it at the line under way.
void stuse();
void stdefat();
// Warns of every name that pass 2 defined and nothing used.
void stunused();
