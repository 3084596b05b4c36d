// The assembler's vocabulary: every code that is compared, by name. kelm, the inspector and
// any later program share these, so a code is declared here once and nowhere else.
#pragma once

#include <cstdint>

namespace kelm {

// Tokens of the operand lexer. ORDER: the binary operators come first, grouped by level
// (see levelof in expr/eval.cpp), so that a code below Not is a binary operator.
enum class Tok : uint8_t {
    None = 0,  // nothing was read, or nothing is pending
    Or = 1,    // |
    Xor,       // ^
    And,       // &
    Eq,        // ==
    Ne,        // !=
    Le,        // <=
    Ge,        // >=
    Lt,        // <
    Gt,        // >
    Shr,       // >>
    Shl,       // <<
    Plus,      // +
    Minus,     // -
    Mul,       // *
    Div,       // /
    Mod,       // %
    Not,       // ~
    LNot,      // !
    LParen,    // (
    RParen,    // )
    Dollar,    // $, the location
    Name,      // a symbol name, in stsym
    Number,    // a literal, in number
    End,       // the end of the operand: a comma or the end of the statement
    Swap,      // the byte 9CH, which swaps the bytes of a word
};
inline constexpr int ntok = int(Tok::Swap) + 1;

// Directive codes of the keyword table. The numbers are those of the keyword lookup's
// results; Bad stands for a word that is no keyword.
enum class Dir : int8_t {
    Bad = -2,
    Dw = 1,
    Db = 2,
    Ds = 3,
    Set = 5,
    Equ = 6,
    End = 8,
    Include = 13,
    Dl = 14,
    Bincl = 15,
    DateTime = 16,
    Line = 17,
    Module = 18,
    Df = 19,
};

// The conditional assembly words, recognised only where no other reading of a line applies.
enum class Cond : uint8_t { None, If, Elseif, Else, Endif, Ifdef, Ifndef, Ifb, Ifnb };

// What the macro processor makes of a line's operation field.
enum class MacOp : uint8_t {
    None = 0,   // an ordinary statement
    Macro = 9,  // MACRO: a definition starts
    Endm = 10,  // ENDM: a definition or an expansion ends
    Call = 11,  // the name of a stored macro: an expansion starts
};

// What an emitter hands each receiver of the program's bytes, with the value in field.
enum class Emit : uint8_t {
    Abs,    // n absolute bytes of field, lowest first
    Rel,    // n bytes of field as relocatable words
    Zeros,  // n zero bytes of a reserved block
};

// Object file item codes: what the next write of the object writer puts out.
enum class ObjItem : int16_t {
    Abs = 0,     // one absolute code byte
    Rel = 1,     // a relocatable word
    Name = 6,    // the module name: a length byte and at most 8 characters
    Ext = 10,    // an external's record: its value and name
    Entry = 11,  // an entry point's record: its value and name
    Size = 17,   // the image size, 4 bytes
    Start = 18,  // the start address, 2 bytes
    Close = 19,  // the end of the items; writes nothing
};

// Symbol flag bits of a symbol record (only the low byte carries meaning).
inline constexpr uint16_t SymReloc = 0x01;  // the value is relocatable (bits 0-1: relocation)
inline constexpr uint16_t SymRelocMask = 0x03;
inline constexpr uint16_t SymEntry = 0x04;  // an entry point, exported in the object file
inline constexpr uint16_t SymExt = 0x08;    // an external reference
inline constexpr uint16_t SymSet = 0x10;    // defined by SET
inline constexpr uint16_t SymEqu = 0x20;    // defined by EQU
inline constexpr uint16_t SymLabel = 0x40;  // a label
inline constexpr uint16_t SymMet2 = 0x80;   // a label met again in pass 2
// A name pass 1 may not define as a label: it is already an external, a SET, EQU or label.
inline constexpr uint16_t SymDefined1 = SymExt | SymSet | SymEqu | SymLabel;
// A label pass 2 may not meet again: already met, or of another kind.
inline constexpr uint16_t SymDefined2 = SymMet2 | SymExt | SymSet | SymEqu;

// Error bits of a line's error word, in the order their messages are printed.
inline constexpr uint32_t ErrNumber = 0x002;      // ! Bad Number
inline constexpr uint32_t ErrExpr = 0x004;        // ! Bad Expression
inline constexpr uint32_t ErrLabel = 0x008;       // ! Bad Label
inline constexpr uint32_t ErrOperation = 0x010;   // ! Bad Operation
inline constexpr uint32_t ErrRedundant = 0x020;   // ! Redundant Definition
inline constexpr uint32_t ErrSymbol = 0x040;      // ! Bad Symbol
inline constexpr uint32_t ErrReloc = 0x080;       // ! Relocation Error
inline constexpr uint32_t ErrUndefined = 0x100;   // ! Undefined Symbol
inline constexpr uint32_t ErrParameter = 0x200;   // ! Bad parameter
inline constexpr uint32_t ErrRange = 0x400;       // ! Range Error
inline constexpr uint32_t ErrDivision = 0x800;    // ! Division by Zero
inline constexpr uint32_t ErrPhase = 0x1000;      // ! Phase Error
inline constexpr uint32_t ErrCondDepth = 0x2000;  // ! Conditional Too Deep
inline constexpr uint32_t ErrCondAlone = 0x4000;  // ! Conditional Without IF
inline constexpr uint32_t ErrCondOrder = 0x8000;  // ! Conditional After ELSE
inline constexpr uint32_t ErrCondOpen = 0x10000;  // ! Unclosed Conditional

// Warning classes: each one of the traps the language sets silently, asked for with -W.
inline constexpr uint32_t WarnTruncate = 0x001;  // a value cut to fit its field
inline constexpr uint32_t WarnOperands = 0x002;  // operands missing or left unread
inline constexpr uint32_t WarnLabel = 0x004;     // a first field taken for no label
inline constexpr uint32_t WarnEscape = 0x008;    // a backslash that is no escape
inline constexpr uint32_t WarnString = 0x010;    // a string element read otherwise than written
inline constexpr uint32_t WarnDollar = 0x020;    // "$" away from its statement's address
inline constexpr uint32_t WarnMacro = 0x040;     // a macro that cannot work as written
inline constexpr uint32_t WarnLine = 0x080;      // a source line read as two
inline constexpr uint32_t WarnProfile = 0x100;   // a profile line the loader misreads
inline constexpr uint32_t WarnIfdef = 0x200;     // IFDEF of a name defined further on
inline constexpr uint32_t WarnUnused = 0x400;    // a name that nothing uses
inline constexpr uint32_t WarnShadow = 0x800;    // a name spelled like a word of the language
inline constexpr uint32_t WarnName =
    0x1000;  // a name whose characters past the 32nd count for nothing
inline constexpr uint32_t WarnAll = 0x1FFF;

}  // namespace kelm
