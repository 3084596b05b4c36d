// Replays inputs through the fuzz target's checks without libFuzzer: every file named on the
// command line, and every file of each folder named, in name order. Built with the ordinary
// compiler, so that the corpus and the regression inputs run in every test build.
#include "fuzz.h"

#include <algorithm>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

static bool isdir(const std::string &path) {
    struct stat sb;
    return stat(path.c_str(), &sb) == 0 && S_ISDIR(sb.st_mode);
}

// The files to replay under path: the file itself, or the files of the folder, sorted.
static std::vector<std::string> inputs(const std::string &path) {
    if (!isdir(path)) return {path};
    std::vector<std::string> found;
    if (DIR *d = opendir(path.c_str())) {
        while (dirent *e = readdir(d))
            if (e->d_name[0] != '.') found.push_back(path + "/" + e->d_name);
        closedir(d);
    }
    std::sort(found.begin(), found.end());
    return found;
}

static bool slurp(const std::string &path, std::string *out) {
    FILE *f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        out->append(buf, n);
    std::fclose(f);
    return true;
}

int main(int argc, char **argv) {
    LLVMFuzzerInitialize(&argc, &argv);
    // the assembler's progress lines say nothing here; the replay reports on stderr
    int nul = open("/dev/null", O_WRONLY);
    if (nul >= 0 && dup2(nul, 1) >= 0) close(nul);
    int count = 0;
    for (int i = 1; i < argc; i++) {
        for (const auto &path : inputs(argv[i])) {
            std::string data;
            if (!slurp(path, &data)) {
                std::fprintf(stderr, "cannot read %s\n", path.c_str());
                return 1;
            }
            std::fprintf(stderr, "replay %s\n", path.c_str());
            LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t *>(data.data()), data.size());
            count++;
        }
    }
    std::fprintf(stderr, "%d inputs replayed\n", count);
    return count > 0 ? 0 : 1;
}
