// The instruction profile: loading INTER.PRO and looking its mnemonics up.
#pragma once

#include <cstdint>
#include <string>

// Reads the profile into mnemo, code, data, form and nb_mnemo: the file path when one is
// given, else INTER.PRO from the current directory or along PATH; a profile not found
// leaves no mnemonic. 0 when the file given cannot be opened, -1 (no mnemonic) when the
// profile is longer than ProMaxBytes. The path the profile was read from goes to *opened.
int load(const char *path = nullptr, std::string *opened = nullptr);
// Empties the tables: no word is a mnemonic.
void proclear();
// Appends an entry as the loader keeps a sound line; a mnemonic too long for a slot is kept
// empty, and one that an earlier entry holds is never found.
void proadd(const char *name, int16_t code, int16_t data, int16_t form);
// Index of the first entry whose mnemonic is the word at inst, or -1.
int get_mnemo(const char *inst);
// The encoding descriptor mitndx for the word at inst, or null when it is no mnemonic.
int16_t *find(const char *inst);
