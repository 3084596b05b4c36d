// A report of the run as a record: what the editors' form (-E) writes in one line, kept in
// its parts for a caller that reads them instead of the text. Nothing here needs the state,
// so the library's entry reads the records without it.
#pragma once

#include <cstdint>
#include <string>

namespace kelm {

struct Diagrec {
    // ORDER: as kelm::Diagnostic::Severity
    enum Kind : uint8_t { Error, Warning, Fatal, Note } kind = Error;
    std::string file;      // the file the report names; empty: the program's own report
    int32_t line = 0;      // its physical line, from 1
    int32_t col = 0;       // the column, from 1; 0 when the report names none
    std::string name;      // an error's message, a warning's class; empty for a fatal or a note
    int32_t code = 0;      // the bit number of the error or the warning class; a fatal's status
    std::string text;      // what the report says after its kind
    std::string macro;     // a line of a macro's expansion: the macro, empty for none
    int32_t bodyline = 0;  // its body line, from 1
    std::string body;      // the body line's text
};

// The line the editors' form writes for r, its line end included.
std::string diagline(const Diagrec &r);
// The number of the lowest bit set in bits; -1 for none.
int32_t diagbit(uint32_t bits);

}  // namespace kelm
