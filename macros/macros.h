// The macro processor: definitions in the macro buffer, argument capture and expansion.
#pragma once

#include "base/codes.h"
#include "base/text.h"
#include "state/state.h"

namespace kelm {

// What the field at lp is to the macro processor.
MacOp macop();
// macop as every line asks it: a field whose first character, folded, starts neither ENDM,
// MACRO nor a stored name is nothing to the macro processor, and most fields are answered
// so without a call.
inline MacOp fieldop() {
    const unsigned c = unsigned(upper((unsigned char)*as.lp));
    if (c != 'E' && c != 'M' && !(as.mac.first[c >> 6] >> (c & 63) & 1)) return MacOp::None;
    return macop();
}
// 1 when the field at lp names a stored macro; mtptr then points at its body.
int mtfind();
// Starts a definition: checks the name, makes the entry in pass 1.
void newmac();
// Appends line to the definition being made.
void putmac();
// Captures the arguments of a call line.
void putparm();
// Copies the next stored body line into line.
void getmac();
// Substitutes argument and local-label markers in line.
void replace();
// Ends the run with "! Macro Buffer Full" when ptr lies beyond mtend.
void macover(const char *ptr);
// 1 when need more characters fit in an expanded line that holds i.
int cantake(int i, int need);

}  // namespace kelm
