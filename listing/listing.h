// Listing and diagnostics: listing lines and pages, per-line error words and their reports.
#pragma once

#include "base/codes.h"

#include <cstddef>
#include <cstdint>
#include <string>

// The console: on a terminal, progress lines are shown some time apart (console.cpp).
// Decides at the start of a run whether standard output is such a terminal.
void conopen();
// The progress line s of n bytes, at time now (milliseconds): shown or kept back.
void conprogress(const char *s, size_t n, int64_t now);
// Shows the progress line kept back; before anything else reaches the console.
void conflush();

// Reports in the form editors and build tools read, on standard error (editor.cpp).
// The 1-based column of the statement's operand field at offset at of line, or of the
// statement when at is -1 or the operand field is empty.
int32_t stmtcol(int32_t at);
// The place a report of the line under way names: the line itself, or for a line of a
// macro expansion the call line. False when no line is under way.
bool edplace(const std::string **path, int32_t *line, int32_t *col);
// One line of a report about the line under way: kind "error" or "note" and its text.
void edline(const char *kind, const char *text);
// The notes that follow the errors of the line under way: the missing profile, the macro
// expansion the line came from.
void ednotes();
// A fatal end: at the line under way, or the program's when none is.
void edfatal(const char *brief);
// A failure of an output, not of a line: reported as the program's.
void edfail(const char *brief);
// The message msg of an output that failed, to the listing output; for an editor, brief in
// its form instead, and msg in the listing only when there is a listing file.
void lstfail(const char *msg, const char *brief);

// Warnings (warn.cpp), for the classes -W asked for.
// Applies the comma list of one -W switch; 0 with the word in *bad when one is unknown.
int warnlist(const char *list, std::string *bad);
// A warning of class cls about the line under way, in pass 2; reported after its errors.
void warn(uint32_t cls, const std::string &text);
// The classes that a comment of the line under way silences.
uint32_t warnquiet();
// Reports the warnings of the line under way, after its errors.
void warnline();
// A warning about a line already past, at its place: file path, physical line and column.
void warnat(uint32_t cls, const std::string &path, int32_t line, int32_t col,
            const std::string &text);

// Opens the listing line of a source line or a continuation line.
void begline();
// Closes the current listing line.
void endline();
// Adds n bytes at s to the listing, behind what is held back.
void lstwrite(const char *s, size_t n);
// Makes the listing file hold on disk what was listed so far, for a reader of it.
void lstsync();
// Writes out the listing held back so far; before any other write to stdlst, and before
// the listing file is read or closed.
void lstflush();
// Writes s to stdlst at once, behind what is held back; nothing to a listing file that
// failed.
void lstput(const char *s);
// Writes out the listing and closes the listing file, stdlst falling back to stdout; 1 when
// a write to the listing file failed (reported on stderr, once).
int lstclose();
// Lists the low sz bytes of field and the mark suff in the code field.
void listcode(int sz, const char *suff);
// The listing as a receiver of the program's bytes: an item of n bytes, the value in field.
void lstemit(Emit kind, int32_t n);
// Starts a new page when the current one is full; 1 when it wrote a header.
int begpage();
// Reports the current line's errors (pass 2).
void gripe();
// The error setters: each ORs its bit into lerr.
void numerr();     // 0x002 Bad Number
void experr();     // 0x004 Bad Expression
void laberr();     // 0x008 Bad Label
void oprerr();     // 0x010 Bad Operation
void rederr();     // 0x020 Redundant Definition
void symerr();     // 0x040 Bad Symbol
void relerr();     // 0x080 Relocation Error
void underr();     // 0x100 Undefined Symbol
void parerr();     // 0x200 Bad parameter
void rngerr();     // 0x400 Range Error
void diverr();     // 0x800 Division by Zero
void pherr();      // 0x1000 Phase Error: pass 2 met a label or END where pass 1 did not
void cdeeperr();   // 0x2000 Conditional Too Deep: a 33rd level of IF
void caloneerr();  // 0x4000 Conditional Without IF: ELSE, ELSEIF or ENDIF with none open
void corderr();    // 0x8000 Conditional After ELSE: ELSEIF or a second ELSE after ELSE
void copenerr();   // 0x10000 Unclosed Conditional: a block open at the end of its file or expansion
