// Runs many assemblies in one process, one after the other, as a playground or a fuzzer does,
// through the library's request: each job line of the file named by the argument is a working
// folder, the files that take what the run wrote to the console's output and error streams
// and its exit status, and the command line after the program's name, the fields separated by
// the unit separator (0x1F). The run takes its names from the folder it is given, so the
// process never changes its current directory, and its own standard streams are untouched.
#include "kelm/kelm.h"
#include "platform/platform.h"

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

using namespace kelm;

static std::vector<std::string> fields(const std::string &line) {
    std::vector<std::string> out(1);
    for (char c : line) {
        if (c == '\x1f')
            out.emplace_back();
        else
            out.back() += c;
    }
    return out;
}

static int put(const std::string &path, const std::string &bytes) {
    std::FILE *f = std::fopen(path.c_str(), "wb");
    if (!f) return 1;
    int bad = !bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size();
    return (std::fclose(f) != 0) | bad;
}

static int job(const std::vector<std::string> &f) {
    if (f.size() < 4) return 1;
    kelm::Request req;
    req.args.assign(f.begin() + 4, f.end());
    req.files.folder = f[0];
    kelm::Result r = kelm::assemble(req);
    return put(f[1], r.out) | put(f[2], r.err) | put(f[3], std::to_string(r.status) + "\n");
}

int main(int argc, char **argv) {
    if (argc != 2) return 2;
    procinit();
    std::ifstream jobs(argv[1]);
    int failed = 0;
    for (std::string line; std::getline(jobs, line);)
        if (!line.empty()) failed |= job(fields(line));
    return failed;
}
