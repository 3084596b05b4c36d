// kelmdump through its library entry: the run's console comes back as bytes, which this
// program then writes where its own standard streams went, so that the end-to-end cases hold
// the library's run to the program's byte for byte. The standard streams themselves lead
// nowhere during the run: whatever the run wrote to them is missing from the comparison.
#include "kelm/dump.h"

#include <cstdio>
#include <string>
#include <unistd.h>
#include <vector>

using namespace kelm;

// The bytes s written to the descriptor fd, which is then closed; 0 when a write failed.
static int putall(int fd, const std::string &s) {
    std::FILE *f = fdopen(fd, "wb");
    if (!f) return 0;
    const bool ok = std::fwrite(s.data(), 1, s.size(), f) == s.size();
    return (std::fclose(f) == 0) & ok;
}

int main(int argc, char **argv) {
    const int out = dup(1), err = dup(2);
    if (out < 0 || err < 0 || !std::freopen("/dev/null", "w", stdout) ||
        !std::freopen("/dev/null", "w", stderr))
        return 99;
    const kelm::DumpResult r = kelm::dump(std::vector<std::string>(argv + 1, argv + argc));
    if (!putall(out, r.out) || !putall(err, r.err)) return 99;
    return r.status;
}
