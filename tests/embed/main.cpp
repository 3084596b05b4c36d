// A program that embeds kelm through its installed package: it assembles the source named on
// its command line in the current directory, with the console captured, and shows what the
// run wrote and its status.
#include <cstdio>
#include <kelm/kelm.h>
#include <string>

// The text of the stream f from its start.
static std::string content(std::FILE *f) {
    std::string s;
    std::rewind(f);
    for (int c; (c = std::fgetc(f)) != EOF;)
        s += char(c);
    return s;
}

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: embed SOURCE\n");
        return 2;
    }
    std::string name = "kelm", quiet = "-Q", source = argv[1];
    char *args[] = {&name[0], &quiet[0], &source[0], nullptr};
    std::FILE *out = std::tmpfile(), *err = std::tmpfile();
    if (!out || !err) return 2;
    int status = kelm::assemble(3, args, out, err);
    std::printf("status %d\nout: %s\nerr: %s\n", status, content(out).c_str(),
                content(err).c_str());
    std::fclose(out);
    std::fclose(err);
    return status;
}
