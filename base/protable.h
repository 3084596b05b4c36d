// The tables of one instruction profile: what the loader fills, the assembler looks its
// mnemonics up in, and the reader decodes through. A record of its own, so that the inspector
// and the machine keep theirs without the assembler's state.
#pragma once

#include "base/formats.h"

#include <cstdint>

namespace kelm {

struct Profile {
    char mnemo[ProMaxEntries + 1][ProNameLen + 1];  // mnemonics in load order, upper case
    int16_t code[ProMaxEntries + 1];                // opcode of each entry
    int16_t data[ProMaxEntries + 1];                // length field of each entry
    int16_t form[ProMaxEntries + 1];                // operand-kind field of each entry
    int16_t nb_mnemo = -1;                          // index of the last entry, -1 when none
    // the index: each mnemonic's first entry, by open addressing over copies of the names
    char keys[2 * (ProMaxEntries + 1)][ProNameLen + 1];  // the mnemonic of a slot, empty: free
    int16_t slotof[2 * (ProMaxEntries + 1)];             // the entry index of each slot
    int16_t found;  // a profile was found and read, even one of no entry
};

}  // namespace kelm
