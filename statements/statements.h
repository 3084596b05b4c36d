// The statement assembler: labels, directives and their handlers, byte emission.
#pragma once

// Scans the first field and defines it when it is a label.
void dolabel();
// dolabel for a line that getsym(line, 0) has just scanned, up to first, and nothing
// has changed since: the scan is not made again where it would read the same.
void labelafter(char *first);
// The rest of dolabel once the first field has been read, up to after.
void labelat(char *after);
// Handles the statement as a directive.
void doasm();
// Looks up the keyword at lp; its code, or -2. Moves lp to the operands.
int aifind();
// SET (set 0x10) or EQU (set 0x20) of the first-field name.
void doval(int set);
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
// Emits the low sz bytes of field as absolute bytes.
void genabs(int sz);
// Emits the low sz bytes of field as relocatable words.
void genrel(int sz);
// END: ends the file; a relocatable operand is the start address.
void doend();
