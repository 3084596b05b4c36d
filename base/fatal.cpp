// The fatal routines: each ends the run by the one exception, carrying its message.
#include "base/fatal.h"

#include <cstdarg>
#include <cstdio>

namespace kelm {

void quit(int status) { throw Fatal{status, FatalTo::None, std::string(), std::string()}; }

void error(const char *str) { throw Fatal{7, FatalTo::Listing, str, std::string()}; }

// The text of str after its "! " or its leading blanks, up to its first line end.
static std::string gist(const std::string &s) {
    size_t at = s.find("! ");
    at = at == std::string::npos ? 0 : at + 2;
    while (at < s.size() && (s[at] == ' ' || s[at] == '\n' || s[at] == '\r' || s[at] == '\a'))
        at++;
    size_t end = s.find_first_of("\r\n", at);
    if (end == std::string::npos) end = s.size();
    while (end > at && s[end - 1] == ' ')
        end--;
    return s.substr(at, end - at);
}

std::string fatalbrief(const Fatal &f) { return f.brief.empty() ? gist(f.text) : f.brief; }

void error2(const char *str1, const char *str2) {
    std::string text = std::string(str1) + str2;
    throw Fatal{7, FatalTo::Listing, text, std::string(str1) + ": " + gist(str2)};
}

void cant(const char *str) {
    throw Fatal{7, FatalTo::Listing, std::string(str) + "! Can't Open",
                std::string("Can't open ") + str};
}

void fatalf(int status, const char *fmt, ...) {
    va_list ap, again;
    va_start(ap, fmt);
    va_copy(again, ap);
    int n = std::vsnprintf(nullptr, 0, fmt, ap);
    va_end(ap);
    std::string text(n > 0 ? size_t(n) : 0, '\0');
    if (n > 0) std::vsnprintf(&text[0], size_t(n) + 1, fmt, again);
    va_end(again);
    throw Fatal{status, FatalTo::Console, text, std::string()};
}

}  // namespace kelm
