// Object and image output: the object file writer and the binary image made from it.
#pragma once

#include "base/codes.h"

#include <cstdint>
#include <string>

// Creates the object file at path for pass 2; 0 when it cannot be created.
int relopen(const char *path);
// Writes what is held back and closes the object file; 1 when a write had failed.
int relclose();
// Makes the object file on disk hold exactly the bytes written so far.
void relsync();
// Writes the item selected by item; 1 when all its bytes were written.
int putrel();
// The object file as a receiver of the program's bytes: an item of n bytes, the value in
// field, which is left shifted past what was written.
void objemit(Emit kind, int32_t n);
// The header's module name record, from objfn.
void putname();
// The header's image size: loc after pass 1.
void putsz();
// The start address, endv.
void putend();
// The encoding steps under putrel; 1 on success, 0 at the first failed byte.
int putbits(int32_t fld);
int putfld();
int putfld32();
int putprogname();
// n absolute zero bytes, as n items of code 0 with field 0, written a run at a time.
void putzeros(int32_t n);
// Turns the object file into the binary image and removes the object file.
void genasc();
// The path of the image that genasc makes of the object file.
std::string imagepath();
