// The instruction profile: loading INTER.PRO into a Profile and looking its mnemonics up.
#pragma once

#include "base/protable.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace kelm {

// Reads the profile into p's tables: the file path when one is given, else INTER.PRO from
// the current directory or along PATH; a profile not found leaves no mnemonic. 0 when the
// file given cannot be opened, -1 (no mnemonic) when the profile is longer than
// ProMaxBytes. The path the profile was read from goes to *opened.
int load(Profile &p, const char *path = nullptr, std::string *opened = nullptr);
// Empties p: no word is a mnemonic, and no profile was found.
void proclear(Profile &p);
// Brings a piece of a profile to the shape the loader splits: line end dropped, upper case,
// comment cut, leading spaces gone. Only 0x20 counts as a space, so a tab survives into a
// field. The loader and the profile check both read through it.
void protidy(char *s);
// Appends an entry as the loader keeps a sound line; a mnemonic too long for a slot is kept
// empty, and one that an earlier entry holds is never found.
void proadd(Profile &p, const char *name, int16_t code, int16_t data, int16_t form);
// Index of the first entry whose mnemonic is the word at inst, or -1.
int get_mnemo(const Profile &p, const char *inst);
// Fills mitndx with the encoding descriptor and the opcode of the word at inst and returns
// it; null when the word is no mnemonic.
int16_t *find(const Profile &p, const char *inst, int16_t *mitndx);

// The profile check (check.cpp): what kelm's loader makes of each line of a profile, for
// the inspector's check and for kelm's warnings.
// One profile line that reads as an entry, as kelm's loader splits it.
struct Proent {
    int line = 0;       // its line number in the profile
    std::string mnemo;  // the mnemonic as read, upper case, any length
    int16_t code = 0;   // the opcode field's low 16 bits
    int16_t data = 0;   // the length field's low 16 bits
    int16_t form = 0;   // the kinds field's low 16 bits
    int loaded = 0;     // the loader keeps it in its tables
};

// What the analysis of a profile found: the entries and every problem, by line.
struct Proscan {
    std::vector<Proent> ents;        // every line that reads as an entry of four fields
    int nloaded = 0;                 // entries the loader keeps
    std::vector<int> diagline;       // line number of each problem
    std::vector<std::string> diags;  // its text
};

// Reads the profile f line by line as kelm's loader does and notes every problem.
void scanpro(FILE *f, Proscan *ps);
// Fills p with the entries that kelm's loader keeps.
void fillpro(const Proscan &ps, Profile *p);
// Reports the problems of the profile shown as name, then the verdict; 0 when sound.
int reportpro(const char *name, const Proscan &ps, FILE *f);

}  // namespace kelm
