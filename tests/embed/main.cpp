// A program that embeds kelm through its installed package: it assembles the source named on
// its command line in the current directory, with the console captured, and shows what the
// run wrote and its status; then, through the inspector's and the machine's entries, it
// writes the image's disassembly to NAME.DIS and runs the image, writing what the program
// printed to NAME.OUT. The same run once more through the request, its outputs kept in
// memory, must make the image's bytes without touching the disk.
#include <cstdio>
#include <kelm/dump.h>
#include <kelm/kelm.h>
#include <kelm/vm.h>
#include <string>

// The text of the stream f from its start.
static std::string content(std::FILE *f) {
    std::string s;
    std::rewind(f);
    for (int c; (c = std::fgetc(f)) != EOF;)
        s += char(c);
    return s;
}

// The bytes s written to the file name; 0 when they could not be.
static int save(const std::string &name, const std::string &s) {
    std::FILE *f = std::fopen(name.c_str(), "wb");
    if (!f) return 0;
    const bool ok = std::fwrite(s.data(), 1, s.size(), f) == s.size();
    return (std::fclose(f) == 0) & ok;
}

// The image the run made: the source's name in upper case with .BIN.
static std::string imagename(std::string s) {
    for (char &c : s)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return s + ".BIN";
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
    if (status != 0) return status;

    const std::string image = imagename(source);
    const kelm::DumpResult d = kelm::dump({"-d", image});
    std::printf("kelmdump -d %s: status %d\n%s", image.c_str(), d.status, d.err.c_str());
    if (d.status != 0 || !save(source + ".DIS", d.out)) return 3;

    kelm::MachineRequest q;
    std::FILE *f = std::fopen(image.c_str(), "rb");
    if (!f) return 3;
    for (int c; (c = std::fgetc(f)) != EOF;)
        q.image += char(c);
    std::fclose(f);

    kelm::Request again;
    again.args = {"-Q", source};
    again.files.keep = true;
    const kelm::Result kept = kelm::assemble(again);
    bool same = false;
    for (const kelm::Output &o : kept.files)
        if (o.name == image) same = o.bytes == q.image;
    std::printf("request: status %d, %zu files kept, the image %s\n", kept.status,
                kept.files.size(), same ? "the same" : "DIFFERS");
    if (kept.status != 0 || !same) return 4;
    const kelm::MachineResult m = kelm::runmachine(q);
    std::printf("machine: status %d after %llu steps %s\n", m.status, (unsigned long long)m.steps,
                m.message.c_str());
    if (!save(source + ".OUT", m.output)) return 3;
    return 0;
}
