// Placeholder until the subsystem is built.
#include "output/output.h"
#include "state/state.h"

// Touches no file: opening reports success whatever the path, and nothing is written.
int relopen(const char *path) { (void)path; return 1; }
// 0 means no write had failed, unlike the 0 from putrel.
int relclose() { return 0; }
int putrel() { return 0; }
void putname() {}
void putsz() {}
void putend() {}
int putbits(int32_t fld, int n) { return 0; }
int putfld() { return 0; }
int putfld32() { return 0; }
int putprogname() { return 0; }
void genasc() {}
