// The library's entry: the driver's run on the streams the caller gives.
#include "kelm/kelm.h"

#include "api/scratch.h"
#include "diag/record.h"
#include "driver/driver.h"
#include "platform/fsys.h"

#include <memory>
#include <new>

using namespace kelm;

static_assert(kelm::busy == RunBusy, "the library's busy status is the driver's");
static_assert(int(kelm::Diagnostic::Note) == int(Diagrec::Note) &&
                  int(kelm::Diagnostic::Fatal) == int(Diagrec::Fatal) &&
                  int(kelm::Diagnostic::Warning) == int(Diagrec::Warning),
              "a record's kind is the diagnostic's severity");

int kelm::assemble(int argc, char **argv, std::FILE *out, std::FILE *err) {
    return runwith(argc, argv, out, err);
}

namespace {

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

// The ranges and symbols that pass 2 gathered, in the library's terms.
void givedetail(Rundetail &&d, kelm::Result *r) {
    static const kelm::Range::Kind kinds[] = {kelm::Range::Data, kelm::Range::Code,
                                              kelm::Range::Space};
    for (RangeNote &n : d.ranges) {
        kelm::Range g;
        g.address = n.address;
        g.length = n.length;
        g.bytes = std::move(n.bytes);
        g.kind = kinds[int(n.kind)];
        g.file = std::move(n.file);
        g.line = n.line;
        g.column = n.column;
        g.callfile = std::move(n.callfile);
        g.callline = n.callline;
        g.macro = std::move(n.macro);
        g.bodyline = n.bodyline;
        r->ranges.push_back(std::move(g));
    }
    for (SymbolNote &n : d.symbols) {
        kelm::Symbol s;
        s.name = std::move(n.name);
        s.value = n.value;
        s.kind = n.flag & SymExt     ? kelm::Symbol::External
                 : n.flag & SymEntry ? kelm::Symbol::Entry
                 : n.flag & SymEqu   ? kelm::Symbol::Equ
                 : n.flag & SymSet   ? kelm::Symbol::Set
                                     : kelm::Symbol::Label;
        s.relocatable = (n.flag & SymRelocMask) == SymReloc;
        s.file = std::move(n.file);
        s.line = n.line;
        r->symbols.push_back(std::move(s));
    }
}

}  // namespace

namespace kelm {
namespace {

Result attempt(const Request &request) {
    Result r;
    const Files &fs = request.files;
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
    // the console's bytes are held where the run's files are: in memory when it may not
    // write the disk
    std::unique_ptr<std::FILE, Closer> out(set ? set->scratch() : std::tmpfile());
    std::unique_ptr<std::FILE, Closer> err(set ? set->scratch() : std::tmpfile());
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
    Rundetail detail;
    r.status = runwith(int(args.size()), argv.data(), out.get(), err.get(), set.get(), &records,
                       request.detail ? &detail : nullptr);
    r.diagnostics.reserve(records.size());
    for (const Diagrec &d : records)
        r.diagnostics.push_back(diagnostic(d));
    if (detail.done) givedetail(std::move(detail), &r);
    r.out = drain(out.get());
    r.err = drain(err.get());
    if (set)
        for (auto &f : set->left())
            r.files.push_back(Output{std::move(f.first), std::move(f.second)});
    return r;
}

}  // namespace
}  // namespace kelm

// Memory that runs out in the run ends it as the command line's run ends; around it (the
// files in memory, the result) it ends the call the same way, with nothing left open.
kelm::Result kelm::assemble(const Request &request) {
    try {
        return attempt(request);
    } catch (const std::bad_alloc &) {
        Result r;
        r.status = 6;
        return r;
    }
}
