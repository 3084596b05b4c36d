// Placeholder until the subsystem is built.
#include "macros/macros.h"
#include "state/state.h"

// Recognises no macro and leaves the assembler's state untouched.
void mtinit() {}
int macop() { return 0; }
int mtfind() { return 0; }
void newmac() {}
void putmac() {}
void putparm() {}
void getmac() {}
void replace() {}
void macover(const char *ptr) {}
// A sum of 252 still fits; 253 does not.
int cantake(int i, int need) { return i + need <= 252; }
