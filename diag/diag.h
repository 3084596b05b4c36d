// A line's diagnostics: the error setters, each of which ORs its bit into the line's error
// word lerr. Every subsystem that finds a fault in a statement sets its bit here and goes
// on; only the listing reads the word, to report it (gripe), and a bit set twice is
// reported once, so a setter only ORs.
#pragma once

#include "base/codes.h"
#include "diag/record.h"
#include "state/state.h"

#include <cstdint>
#include <string>

namespace kelm {

inline void numerr() { as.lerr |= ErrNumber; }        // Bad Number
inline void experr() { as.lerr |= ErrExpr; }          // Bad Expression
inline void laberr() { as.lerr |= ErrLabel; }         // Bad Label
inline void oprerr() { as.lerr |= ErrOperation; }     // Bad Operation
inline void rederr() { as.lerr |= ErrRedundant; }     // Redundant Definition
inline void symerr() { as.lerr |= ErrSymbol; }        // Bad Symbol
inline void relerr() { as.lerr |= ErrReloc; }         // Relocation Error
inline void underr() { as.lerr |= ErrUndefined; }     // Undefined Symbol
inline void parerr() { as.lerr |= ErrParameter; }     // Bad parameter
inline void rngerr() { as.lerr |= ErrRange; }         // Range Error
inline void diverr() { as.lerr |= ErrDivision; }      // Division by Zero
inline void pherr() { as.lerr |= ErrPhase; }          // Phase Error: a label or END moved
inline void cdeeperr() { as.lerr |= ErrCondDepth; }   // Conditional Too Deep: a 33rd IF
inline void caloneerr() { as.lerr |= ErrCondAlone; }  // Conditional Without IF
inline void corderr() { as.lerr |= ErrCondOrder; }    // Conditional After ELSE
inline void copenerr() { as.lerr |= ErrCondOpen; }    // Unclosed Conditional

// Keeps the report r for the caller that asked for the run's reports as records; the
// reports are made only then, or for -E, so the command line's run makes none.
inline void diagkeep(const Diagrec &r) {
    if (as.opt.records) as.opt.records->push_back(r);
}

// Warnings (warn.cpp), noted for the line under way as errors are, in the classes -W asks
// for.
// Applies the comma list of one -W switch; 0 with the word in *bad when one is unknown.
int warnlist(const char *list, std::string *bad);
// A warning of class cls about the line under way, in pass 2; reported after its errors.
void warn(uint32_t cls, const std::string &text);
// The classes that a comment of the line under way silences.
uint32_t warnquiet();
// The name of the warning class cls, as -W and the reports spell it.
const char *warnclass(uint32_t cls);

}  // namespace kelm
