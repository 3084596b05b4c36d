// The library's entry: the driver's run on the streams the caller gives.
#include "kelm/kelm.h"

#include "diag/record.h"
#include "driver/driver.h"
#include "platform/fsys.h"

#include <memory>

static_assert(kelm::busy == RunBusy, "the library's busy status is the driver's");
static_assert(int(kelm::Diagnostic::Note) == int(Diagrec::Note) &&
                  int(kelm::Diagnostic::Fatal) == int(Diagrec::Fatal) &&
                  int(kelm::Diagnostic::Warning) == int(Diagrec::Warning),
              "a record's kind is the diagnostic's severity");

int kelm::assemble(int argc, char **argv, std::FILE *out, std::FILE *err) {
    return runwith(argc, argv, out, err);
}

namespace {

// A scratch stream's bytes, read back from its start.
std::string drain(std::FILE *f) {
    std::string s;
    std::rewind(f);
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        s.append(buf, n);
    return s;
}

struct Closer {
    void operator()(std::FILE *f) const { std::fclose(f); }
};

kelm::Diagnostic diagnostic(const Diagrec &d) {
    kelm::Diagnostic g;
    g.severity = kelm::Diagnostic::Severity(d.kind);
    g.file = d.file;
    g.line = d.line;
    g.column = d.col;
    g.name = d.name;
    g.code = d.code;
    g.text = d.text;
    g.macro = d.macro;
    g.bodyline = d.bodyline;
    g.body = d.body;
    return g;
}

}  // namespace

kelm::Result kelm::assemble(const Request &request) {
    Result r;
    const Files &fs = request.files;
    if (request.detail) {
        r.status = 7;
        r.err = "kelm: the run's detail is not built yet\n";
        return r;
    }
    // the disk under the current directory needs no set: the run is the command line's
    std::unique_ptr<Fsys> set;
    if (!fs.folder.empty() || !fs.memory.empty() || fs.keep || !fs.disk) {
        set.reset(new Fsys(fs.folder, fs.disk, fs.keep));
        for (const auto &m : fs.memory) {
            if (!set->add(m.first, m.second)) {
                r.status = 7;
                r.err = "kelm: no room in memory for the file " + m.first + "\n";
                return r;
            }
        }
    }
    std::unique_ptr<std::FILE, Closer> out(std::tmpfile()), err(std::tmpfile());
    if (!out || !err) {
        r.status = 7;
        r.err = "kelm: no scratch stream for the console\n";
        return r;
    }
    std::vector<std::string> args;
    args.reserve(request.args.size() + 1);
    args.push_back("kelm");
    args.insert(args.end(), request.args.begin(), request.args.end());
    std::vector<char *> argv;
    for (std::string &a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<Diagrec> records;
    r.status = runwith(int(args.size()), argv.data(), out.get(), err.get(), set.get(), &records);
    r.diagnostics.reserve(records.size());
    for (const Diagrec &d : records)
        r.diagnostics.push_back(diagnostic(d));
    r.out = drain(out.get());
    r.err = drain(err.get());
    if (set)
        for (auto &f : set->left())
            r.files.push_back(Output{std::move(f.first), std::move(f.second)});
    return r;
}
