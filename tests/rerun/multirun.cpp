// Runs many assemblies in one process, one after the other, as a playground or a fuzzer does,
// through runwith: each job line of the file named by the argument is a working directory,
// the files that take what the run writes to the console's output and error streams and
// its exit status, and the command line after the program's name, the fields separated by
// the unit separator (0x1F). The process's own standard streams are never redirected.
#include "driver/driver.h"
#include "platform/platform.h"

#include <cstdio>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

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

static int job(const std::vector<std::string> &f) {
    if (f.size() < 4 || chdir(f[0].c_str()) != 0) return 1;
    std::vector<std::string> args = {"kelm"};
    args.insert(args.end(), f.begin() + 4, f.end());
    std::vector<char *> argv;
    for (auto &a : args)
        argv.push_back(&a[0]);
    argv.push_back(nullptr);
    std::FILE *out = std::fopen(f[1].c_str(), "w"), *err = std::fopen(f[2].c_str(), "w");
    if (!out || !err) return 1;
    int status = runwith(int(args.size()), argv.data(), out, err);
    int bad = std::fclose(out) != 0;
    bad |= std::fclose(err) != 0;
    std::FILE *s = std::fopen(f[3].c_str(), "w");
    if (!s) return 1;
    std::fprintf(s, "%d\n", status);
    return (std::fclose(s) != 0) | bad;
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
