// Runs many assemblies in one process, one after the other, as a playground or a fuzzer does:
// each job line of the file named by the argument is a working directory, the files that
// take the run's standard output, standard error and exit status, and the command line
// after the program's name, the fields separated by the unit separator (0x1F).
#include "driver/driver.h"
#include "platform/platform.h"

#include <cstdio>
#include <fcntl.h>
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

// Points descriptor fd at the file path, truncated; returns the descriptor it had.
static int redirect(int fd, const std::string &path) {
    int saved = dup(fd);
    int to = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0666);
    if (saved < 0 || to < 0 || dup2(to, fd) < 0) return -1;
    close(to);
    return saved;
}

static int job(const std::vector<std::string> &f) {
    if (f.size() < 4 || chdir(f[0].c_str()) != 0) return 1;
    std::vector<std::string> args = {"kelm"};
    args.insert(args.end(), f.begin() + 4, f.end());
    std::vector<char *> argv;
    for (auto &a : args)
        argv.push_back(&a[0]);
    argv.push_back(nullptr);
    std::fflush(nullptr);
    int out = redirect(1, f[1]), err = redirect(2, f[2]);
    if (out < 0 || err < 0) return 1;
    int status = run(int(args.size()), argv.data());
    std::fflush(nullptr);
    dup2(out, 1);
    dup2(err, 2);
    close(out);
    close(err);
    std::FILE *s = std::fopen(f[3].c_str(), "w");
    if (!s) return 1;
    std::fprintf(s, "%d\n", status);
    return std::fclose(s) != 0;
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
