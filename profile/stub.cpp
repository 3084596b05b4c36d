// Placeholder until the subsystem is built.
#include "profile/profile.h"
#include "state/state.h"

void load() {}
int get_mnemo(const char *inst) { return 0; }
int16_t* find(const char *inst) { return nullptr; }
int domach() { return 0; }
void domac2(const int16_t *fmt) {}
