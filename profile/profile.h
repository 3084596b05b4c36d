// The instruction profile: loading INTER.PRO, mnemonic lookup, machine instruction statements.
#pragma once

#include <cstdint>

// Reads the profile into mnemo, code, data, form and nb_mnemo.
void load();
// Index of the first entry whose mnemonic is the word at inst, or -1.
int get_mnemo(const char *inst);
// The encoding descriptor mitndx for the word at inst, or null when it is no mnemonic.
int16_t *find(const char *inst);
// Handles the statement when its operation word is a mnemonic: 1 then, else 0.
int domach();
// Encodes an instruction in pass 2 from its descriptor.
void domac2(const int16_t *fmt);
