// The editors' form of a report, made from its record: the one spelling of an -E line.
#include "diag/record.h"

namespace kelm {

static const char *const kinds[] = {"error", "warning", "fatal", "note"};  // ORDER: Kind

std::string diagline(const Diagrec &r) {
    std::string l = r.file.empty() ? std::string("kelm") : r.file;
    if (!r.file.empty()) {
        l += ':' + std::to_string(r.line);
        if (r.col > 0) l += ':' + std::to_string(r.col);
    }
    l += ": ";
    l += kinds[r.kind];
    l += ": ";
    l += r.text;
    l += '\n';
    return l;
}

int32_t diagbit(uint32_t bits) {
    for (int32_t k = 0; k < 32; k++)
        if (bits & (uint32_t(1) << k)) return k;
    return -1;
}

}  // namespace kelm
