// The floor a line-by-line assembler cannot beat: read the source twice, line by line,
// and hash each line's first field into a table.
#include <cstdio>
#include <string>
#include <unordered_map>

int main(int argc, char **argv) {
    if (argc < 2) {
        std::fputs("usage: floor FILE\n", stderr);
        return 2;
    }
    std::unordered_map<std::string, long> seen;
    char line[256];
    long total = 0;
    for (int pass = 0; pass < 2; pass++) {
        FILE *f = std::fopen(argv[1], "r");
        if (!f) return 1;
        while (std::fgets(line, sizeof line, f)) {
            const char *p = line;
            while (*p == ' ' || *p == '\t')
                p++;
            const char *q = p;
            while (*q && *q != ' ' && *q != '\t' && *q != '\n' && *q != ';')
                q++;
            total += ++seen[std::string(p, q)];
        }
        std::fclose(f);
    }
    std::printf("%ld %zu\n", total, seen.size());
    return 0;
}
