// kelmls: the language server for kelm's sources, on its standard input and output.
#include "kelmls/server.h"

#include <cstdio>
#include <cstring>

// Checks the arguments, then runs the server on descriptors 0 and 1 and returns its status. They
// are taken in order, so whichever of --version, --help or an unknown word comes first decides the
// outcome; --stdio is accepted and changes nothing.
int main(int argc, char **argv) {
    for (int i = 1; i < argc; i++) {
        if (!std::strcmp(argv[i], "--version")) {
            std::printf("kelmls %s\n", KELM_VERSION);
            return 0;
        }
        if (!std::strcmp(argv[i], "--help")) {
            std::printf("Usage: kelmls [--stdio]\n"
                        "The language server of kelm's sources: the Language Server Protocol "
                        "over the\nstandard input and output. Editors start it; see kelmls(1).\n");
            return 0;
        }
        if (std::strcmp(argv[i], "--stdio") != 0) {
            std::fprintf(stderr, "kelmls: unknown argument %s (try --help)\n", argv[i]);
            return 2;
        }
    }
    return kelmls::serve(0, 1);
}
