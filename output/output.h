// Object and image output: the object file writer, the binary image made from it, and the
// symbol table step that ends the object file.
#pragma once

#include "base/codes.h"

#include <cstdint>
#include <string>

namespace kelm {

// Creates the object file at path for pass 2; 0 when it cannot be created.
int relopen(const char *path);
// Writes what is held back and closes the object file; 1 when a write had failed.
int relclose();
// Makes the object file on disk hold exactly the bytes written so far.
void relsync();
// Writes one item: its code, its value, and for a name, entry or external record the name
// (at most ObjNameMax characters of it); 1 when all its bytes were written.
int putrel(ObjItem item, int32_t field, const char *name = nullptr);
// The n code bytes of value (1 to 4), lowest first, straight into a held block with room for
// them all, as putrel would write each as an item of its own; 0, with nothing written, when
// they do not all go that way.
int putcode(int32_t value, int32_t n);
// The object file as a receiver of the program's bytes: an item of n bytes of value.
void objemit(Emit kind, int32_t value, int32_t n);
// The header's module name record, from objfn.
void putname();
// The header's image size: loc after pass 1.
void putsz();
// The start address, endv.
void putend();
// The encoding steps under putrel; 1 on success, 0 at the first failed byte.
int putbits(int32_t fld);
int putfld(int32_t fld);
int putfld32(int32_t fld);
int putprogname(const char *name);
// n absolute zero bytes, as n items of code 0 with field 0, written a run at a time.
void putzeros(int32_t n);
// Turns the object file into the binary image and removes the object file.
void genasc();
// The path of the image that genasc makes of the object file.
std::string imagepath();

// The symbol table step after pass 2 (symlist.cpp), which reads the symbol table and writes
// to the listing and the object file. The symbol listing and the entry and external records.
void putexs();
// Lists the record cp in the symbol table.
void show(const char *cp);
// Writes an object record of item i for the record cp.
void putex(const char *cp, ObjItem i);

}  // namespace kelm
