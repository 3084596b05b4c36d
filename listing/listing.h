// Listing and diagnostics: listing lines and pages, per-line error words and their reports.
#pragma once

#include "base/codes.h"
#include "diag/record.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace kelm {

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
// The record of a report of this kind about the line under way, at its place (with the
// column or without) and with the expansion it is a line of; the program's own when no line
// is under way. Its name, code and text are the caller's to fill.
Diagrec edat(Diagrec::Kind kind, bool withcol);
// A report: kept for the caller that asked for records, and written to standard error in
// the editors' form with -E.
void edsend(const Diagrec &r);
// The notes that follow the errors of the line under way: the missing profile, the macro
// expansion the line came from.
void ednotes();
// A fatal end with this exit status: at the line under way, or the program's when none is.
void edfatal(const char *brief, int status);
// A failure of an output, not of a line: reported as the program's.
void edfail(const char *brief);
// The message msg of an output that failed, to the listing output; for an editor, brief in
// its form instead, and msg in the listing only when there is a listing file.
void lstfail(const char *msg, const char *brief);

// Reports the warnings of the line under way, after its errors.
void warnline();
// A warning about a line already past, at its place: file path, physical line and column.
void warnat(uint32_t cls, const std::string &path, int32_t line, int32_t col,
            const std::string &text);
// Warns of every problem of the profile read from path, each at its line.
void prowarn(const std::string &path);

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
// Lists the low sz bytes of value and the mark suff in the code field.
void listcode(int32_t value, int sz, const char *suff);
// The listing as a receiver of the program's bytes: an item of n bytes of value.
void lstemit(Emit kind, int32_t value, int32_t n);
// Starts a new page when the current one is full; 1 when it wrote a header.
int begpage();
// Reports the current line's errors (pass 2).
void gripe();

}  // namespace kelm
