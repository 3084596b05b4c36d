// The statement assembler: labels, directives and their handlers, byte emission.
#pragma once

#include "base/codes.h"

#include <cstdio>
#include <string>

namespace kelm {

// Scans the first field and defines it when it is a label.
void dolabel();
// dolabel for a line that getsym(line, 0) has just scanned, up to first, and nothing
// has changed since: the scan is not made again where it would read the same.
void labelafter(char *first);
// Handles the statement when its operation word is a mnemonic: 1 then, else 0.
int domach();
// The INCLUDE directive, lp at its operand: the file goes on the include stack.
void doinc();
// Copies the file name operand at lp into inc_fn: up to a blank, a control byte or ';'.
void incname();
// Opens a file that a pass reads (dosopen); a file the run is writing is read as it stands.
// The path it was opened at goes to *path when that is given, and among the files -M names.
FILE *openin(const char *name, const char *mode, std::string *path = nullptr);
// Notes the file read at path among the files -M names, once.
void depend(const std::string &path);
// openin for INCLUDE and BINCLUDE: a name not found as written is sought in the -I
// directories, in order, unless it is absolute.
FILE *openinc(const char *name, const char *mode, std::string *path = nullptr);
// Conditional assembly (cond.cpp). A conditional word as the line's first field, where no
// other reading applies: carried out, and 1; else 0.
int condline();
// 1 while the lines are those of a branch not taken.
int condskipping();
// A line of a branch not taken: listed as skipped; only the conditional words count.
void skipline();
// END: the blocks its file opened and did not close are reported, and closed.
void condend();
// A macro expansion starts; its blocks are its own.
void condexpand();
// The expansion ends at its ENDM: the blocks it opened and did not close are reported.
void condexpanded();
// A pass starts: no block is open; pass 2 follows pass 1's decisions from the first.
void condpass();
// 1 when a block of the file being read is open.
int condopen();
// Handles the statement as a directive.
void doasm();
// Looks up the keyword at lp; its code, or Dir::Bad. Moves lp to the operands.
Dir aifind();
// Defines name as an EQU of value, as -D does before the first source.
void dodefine(const char *name, int32_t value);
// Evaluates the operand at lp as one expression; 1 when the statement ends after it.
int onexpr();
// A data list of sz-byte elements: DB, DW, DL, DF.
void dodat(int sz);
// DS: a block of zero bytes.
void dods();
// $DATE_TIME, $LINE, $MODULE: a generated text and a zero byte.
void dodatetime();
void dopatchline();
void dopatchname();
// BINCLUDE: the bytes of a file.
void dobininc();
// Emits the low sz bytes of value as absolute bytes.
void genabs(int32_t value, int sz);
// Emits the low n bytes of value, lowest first, each an absolute byte of its own.
void genbytes(int32_t value, int n);
// Emits the low sz bytes of value as relocatable words.
void genrel(int32_t value, int sz);
// Emits a block of count zero bytes, as genabs(1) each would.
void genzeros(int32_t count);
// END: ends the file; a relocatable operand is the start address.
void doend();
// The warnings about names (names.cpp).
// A definition of the name in stsym in pass 2, of the kind given ("label", "EQU symbol").
void defnote(const char *kind);
// A macro call: its first field, when that is not the macro's name, is no label.
void callnote();
// The directive code was found behind a first field: a name without a colon, or a keyword.
void keynote(Dir code);
// IFDEF or IFNDEF of the name in stsym, not defined yet, in pass 1.
void ifdefseen(int ifndef);
// The name in stsym is defined in pass 1: the conditions that sought it before are noted.
void ifdefined();
// A block has ended: the IFNDEF blocks no longer open are noted.
void ifdefclosed();
// Pass 2's IFDEF or IFNDEF of the name in stsym: a warning when it is defined further on.
void ifdeflater(int ifndef);
// The source map's detail (detail.cpp), gathered only with as.opt.detail.
// An item of n bytes of value about to be emitted at loc: into the range of the line.
void detailemit(Emit kind, int32_t value, int32_t n);
// The end of pass 2: every symbol of the table, with where pass 2 defined it.
void detailsyms();

}  // namespace kelm
