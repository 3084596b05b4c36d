// Fatal ends: the one exception type, and the routines with which any part ends a run that
// cannot go on.
#pragma once

#include "base/hints.h"

#include <cstdint>
#include <string>

namespace kelm {

// Where the message of a fatal end is shown.
enum class FatalTo : uint8_t {
    None,     // nowhere: the status says it all, or the message is already out
    Listing,  // the listing stream, and the console too when that is a listing file
    Console,  // standard error
    Usage,    // the listing stream, as the usage text it is, in every form of output
};

// The one way a run ends early. Thrown by the routines below and caught only by the run's
// frame, which shows the message, winds the run up and returns the status; nothing writes
// while the stack unwinds, so the message comes out where it would have been written.
struct Fatal {
    int status;                  // exit status of the run
    FatalTo to = FatalTo::None;  // where text goes
    std::string text;            // the message as it is written, no line end added
    std::string brief;           // what it says in a line of its own; empty: made from text
};

// The message of a fatal end in a line of its own: brief, or the text after its "! ", up to
// its first line end, with the blanks around it gone.
std::string fatalbrief(const Fatal &f);

// Ends the run at once with this exit status and no message.
[[noreturn]] void quit(int status);
// Ends the run with status 7 and str on the listing stream, unchanged.
[[noreturn]] void error(const char *str);
// error with str1 then str2; str1 names what the message is about.
[[noreturn]] void error2(const char *str1, const char *str2);
// error2(str, "! Can't Open").
[[noreturn]] void cant(const char *str);
// Ends the run with this status and the printf-formatted text on standard error.
[[noreturn]] void fatalf(int status, const char *fmt, ...) KELM_PRINTF(2, 3);

}  // namespace kelm
