// Placeholder until the subsystem is built.
#include "listing/listing.h"
#include "state/state.h"

// Calls to these functions list nothing, record no error and leave the shared state alone;
// begpage's 0 reports that no header was written.
void begline() {}
void endline() {}
void listcode(int sz, const char *suff) {}
int begpage() { return 0; }
void gripe() {}
void numerr() {}
void experr() {}
void laberr() {}
void oprerr() {}
void rederr() {}
void symerr() {}
void relerr() {}
void underr() {}
void parerr() {}
void rngerr() {}
void diverr() {}
