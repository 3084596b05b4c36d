// The inspector's library entry: its run on the streams the caller gives.
#include "kelm/dump.h"

#include "api/scratch.h"
#include "kelmdump/kelmdump.h"

using namespace kelm;

// Runs the inspector either straight on the caller's streams or on two temporary files whose bytes
// come back as strings, and lists its output formats with the arguments that select them.
int kelm::dump(int argc, char **argv, std::FILE *out, std::FILE *err) {
    return dumpwith(argc, argv, out, err);
}

kelm::DumpResult kelm::dump(const std::vector<std::string> &args) {
    DumpResult r;
    Capture out, err;
    if (!out.f || !err.f) {
        r.status = 6;
        r.err = "kelmdump: no scratch stream for the console\n";
        return r;
    }
    Arguments a("kelmdump", args);
    r.status = dumpwith(a.argc(), a.argv(), out.f, err.f);
    // Reading back flushes and rewinds the stream, so it waits until the run has written
    // everything.
    r.out = out.bytes();
    r.err = err.bytes();
    return r;
}

std::vector<kelm::DumpFormat> kelm::dumpformats() {
    std::vector<DumpFormat> list;
    for (size_t k = 0; k < ndumpfmts; k++) {
        const Dumpformat &f = dumpfmts[k];
        list.push_back({
            f.name, f.what, {"-f", f.name},
              wordmode(f.mode) != 0
        });
    }
    return list;
}
