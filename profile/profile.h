// The instruction profile: loading INTER.PRO into a Profile and looking its mnemonics up.
#pragma once

#include "base/protable.h"

#include <cstdint>
#include <string>

// Reads the profile into p's tables: the file path when one is given, else INTER.PRO from
// the current directory or along PATH; a profile not found leaves no mnemonic. 0 when the
// file given cannot be opened. The path the profile was read from goes to *opened.
int load(Profile &p, const char *path = nullptr, std::string *opened = nullptr);
// Empties p: no word is a mnemonic, and no profile was found.
void proclear(Profile &p);
// Appends an entry as the loader keeps a sound line; a mnemonic too long for a slot is kept
// empty, and one that an earlier entry holds is never found.
void proadd(Profile &p, const char *name, int16_t code, int16_t data, int16_t form);
// Index of the first entry whose mnemonic is the word at inst, or -1.
int get_mnemo(const Profile &p, const char *inst);
// Fills mitndx with the encoding descriptor and the opcode of the word at inst and returns
// it; null when the word is no mnemonic.
int16_t *find(const Profile &p, const char *inst, int16_t *mitndx);
