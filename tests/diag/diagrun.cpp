// One assembly through the library in the current directory, with the arguments given, and
// what came back on standard output for the checks of run.py: sections of the form
// "NAME LENGTH\n" and LENGTH bytes. err is every byte of the console's error stream; lines
// the records in the editors' form, one line each; fields the records' fields, one record a
// line, the fields separated by the unit separator (0x1F).
#include "kelm/kelm.h"

#include <cstdio>
#include <string>

using namespace kelm;

static const char *const kinds[] = {"error", "warning", "fatal", "note"};

// A record in the form -E writes: the file and line, the column when there is one.
static std::string editorline(const kelm::Diagnostic &d) {
    std::string l = d.file.empty() ? "kelm" : d.file + ":" + std::to_string(d.line);
    if (!d.file.empty() && d.column > 0) l += ":" + std::to_string(d.column);
    return l + ": " + kinds[d.severity] + ": " + d.text + "\n";
}

static std::string fields(const kelm::Diagnostic &d) {
    const std::string sep = "\x1f";
    return kinds[d.severity] + sep + d.file + sep + std::to_string(d.line) + sep +
           std::to_string(d.column) + sep + d.name + sep + std::to_string(d.code) + sep + d.text +
           sep + d.macro + sep + std::to_string(d.bodyline) + sep + d.body + "\n";
}

static void section(const char *name, const std::string &bytes) {
    std::printf("%s %zu\n", name, bytes.size());
    std::fwrite(bytes.data(), 1, bytes.size(), stdout);
}

int main(int argc, char **argv) {
    kelm::Request q;
    for (int k = 1; k < argc; k++)
        q.args.push_back(argv[k]);
    const kelm::Result r = kelm::assemble(q);
    std::string lines, all;
    for (const kelm::Diagnostic &d : r.diagnostics) {
        lines += editorline(d);
        all += fields(d);
    }
    section("status", std::to_string(r.status));
    section("err", r.err);
    section("lines", lines);
    section("fields", all);
    return 0;
}
