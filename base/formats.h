// The byte formats and tables that kelm, the inspector and any later program share: the
// symbol record, the object items, the profile's limits and descriptor, the directive table.
#pragma once

#include "base/codes.h"
#include "base/text.h"

#include <cstdint>

namespace kelm {

// A symbol record of "kelmsym.sym": the name NUL-filled to 33 bytes, the 32-bit value and
// the 16-bit flags, both low byte first.
inline constexpr int SymRecLen = 39;
inline constexpr int SymNameLen = 33;  // the name field; byte 32 is always NUL
inline constexpr int SymValueAt = 33;
inline constexpr int SymFlagsAt = 37;

// Object file items: a symbol record is a 2-byte value, a length byte j + 4, and the j
// first characters of the name; the module name record is the same without the value, and
// its length byte also counts the 4 bytes of the image size behind the name. The file ends
// with the 2-byte start address.
inline constexpr int ObjNameMax = 8;   // characters of a name that an item carries
inline constexpr int ObjItemMax = 11;  // bytes of the longest item: value, length, name
inline constexpr int ObjLenBias = 4;   // a length byte is the name's length plus this
inline constexpr int ObjValueLen = 2;  // bytes of a symbol record's value
inline constexpr int ObjSizeLen = 4;   // bytes of the header's image size
inline constexpr int ObjStartLen = 2;  // bytes of the start address

// The profile loader's limits.
inline constexpr int ProMaxEntries = 255;  // the tables have 256 slots, the loader stops short
inline constexpr int ProPiece = 255;       // its read buffer: pieces of at most 254 characters
inline constexpr int ProNameLen = 10;      // the longest mnemonic a slot holds
// The most of a profile that is read: 255 entries of 254 characters fit in far less, and a
// stream that never ends (a device, a pipe) must not be read for ever.
inline constexpr uint64_t ProMaxBytes = uint64_t(1) << 20;
// The longest file that kelm writes: the object file's sizes and positions have 32 bits.
inline constexpr uint64_t ObjMaxBytes = 0xFFFFFFFFu;

// The encoding descriptor's word 0: the operand byte count, the relative flag, the kinds.
inline constexpr uint16_t DescCount = 0x0F;  // bits 0-3: the operand bytes after the opcode
inline constexpr uint16_t DescRel = 0x80;    // word operands count from the location
// The kinds of the operands, two bits each, the first operand lowest.
enum class OpKind : uint8_t { None = 0, Byte = 1, Word = 2, Long = 3 };

// One operand as pass 2 reads it from an entry's descriptor: its kind, the bytes a whole
// operand of the kind takes, and the bytes the instruction's length leaves it.
struct Operand {
    OpKind kind;
    int full;   // 0, 1, 2 or 4
    int bytes;  // full, or fewer for an operand that the length cuts short
};

// Pass 2's walk over the operands of descriptor word w, the one walk that the encoder, the
// decoder and the sizes share: f(op) for each operand read, in order. Each operand takes one
// unit of the length, a word or a long one more per further byte; the walk ends after an
// operand that the length cuts short. The kinds past the fourth come from the sign of w.
template <class F> inline void walkops(uint16_t w, F f) {
    int budget = w & DescCount;
    int16_t k = sar(int16_t(w), 8);
    while (budget-- > 0) {
        Operand op;
        op.kind = OpKind(k & 3);
        op.full = op.kind == OpKind::Long ? 4 : int(op.kind);
        op.bytes = op.kind == OpKind::None ? 0 : 1;
        while (op.bytes < op.full && --budget >= 0)
            op.bytes++;
        f(op);
        if (op.bytes < op.full) return;
        k = sar(k, 2);
    }
}

// Word 0 of the descriptor of an entry with these length and kinds fields: the length less
// one, with the kinds above it only when the length is above 0.
constexpr uint16_t prodescr(int16_t data, int16_t form) {
    uint16_t w = uint16_t(uint16_t(data) - 1u);
    return data > 0 ? uint16_t(w | uint16_t(uint16_t(form) << 8)) : w;
}

// The words of the macro processor, which it looks for before anything else on a line.
inline constexpr char MacroWord[] = "MACRO";
inline constexpr char EndmWord[] = "ENDM";

// The conditional words.
struct CondWord {
    const char *word;
    Cond code;
};
inline constexpr CondWord condwords[] = {
    {"IF",     Cond::If    },
    {"ELSEIF", Cond::Elseif},
    {"ELSE",   Cond::Else  },
    {"ENDIF",  Cond::Endif },
    {"IFDEF",  Cond::Ifdef },
    {"IFNDEF", Cond::Ifndef},
    {"IFB",    Cond::Ifb   },
    {"IFNB",   Cond::Ifnb  },
};
inline constexpr int CondMaxDepth = 32;  // levels of conditionals that may nest

// The directive keywords, in lookup order: the first equal one wins.
struct Keyword {
    const char *word;
    Dir code;
};
inline constexpr Keyword keywords[] = {
    {"DL",         Dir::Dl      },
    {"DW",         Dir::Dw      },
    {"DB",         Dir::Db      },
    {"DS",         Dir::Ds      },
    {"DF",         Dir::Df      },
    {"SET",        Dir::Set     },
    {"EQU",        Dir::Equ     },
    {"END",        Dir::End     },
    {"INCLUDE",    Dir::Include },
    {"BINCLUDE",   Dir::Bincl   },
    {"$DATE_TIME", Dir::DateTime},
    {"$LINE",      Dir::Line    },
    {"$MODULE",    Dir::Module  },
};

}  // namespace kelm
