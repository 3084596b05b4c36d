// The fatal routines: each ends the run by the one exception, carrying its message.
#include "base/fatal.h"

#include <cstdarg>
#include <cstdio>

void quit(int status) { throw Fatal{status, FatalTo::None, std::string()}; }

void error(const char *str) { throw Fatal{7, FatalTo::Listing, str}; }

void error2(const char *str1, const char *str2) {
    throw Fatal{7, FatalTo::Listing, std::string(str1) + str2};
}

void cant(const char *str) { error2(str, "! Can't Open"); }

void fatalf(int status, const char *fmt, ...) {
    va_list ap, again;
    va_start(ap, fmt);
    va_copy(again, ap);
    int n = std::vsnprintf(nullptr, 0, fmt, ap);
    va_end(ap);
    std::string text(n > 0 ? size_t(n) : 0, '\0');
    if (n > 0) std::vsnprintf(&text[0], size_t(n) + 1, fmt, again);
    va_end(again);
    throw Fatal{status, FatalTo::Console, text};
}
