// Placeholder until the subsystem is built.
#include "symbols/symbols.h"
#include "state/state.h"

void stinit() {}
int stfind() { return 0; }
void addsym() {}
int stupdate() { return 0; }
void stsync() {}
void stclose() {}
void putexs() {}
void show(const char *cp) {}
void putex(const char *cp, int i) {}
