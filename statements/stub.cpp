// Placeholder until the subsystem is built.
#include "statements/statements.h"
#include "state/state.h"

// Stands in for the statement handlers with empty bodies that leave all state untouched; aifind
// and onexpr always return 0.
void dolabel() {}
void doasm() {}
int aifind() { return 0; }
void doval(int set) {}
int onexpr() { return 0; }
void dodat(int sz) {}
void dods() {}
void dodatetime() {}
void dopatchline() {}
void dopatchname() {}
void dobininc() {}
void genabs(int sz) {}
void genrel(int sz) {}
void doend() {}
