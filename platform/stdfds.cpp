// The process around a run: its standard descriptors and the signal of the file-size limit;
// the POSIX side (windows.cpp has the Windows one).
#include "platform/platform.h"

#if !defined(_WIN32)
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace kelm {

// Opens /dev/null on each of the descriptors 0, 1 and 2 that is closed.
static void stdopen() {
    for (int fd = 0; fd < 3; fd++) {
        if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        // open takes the lowest free descriptor, which is fd itself
        int nul = open("/dev/null", fd == 0 ? O_RDONLY : O_WRONLY);
        if (nul > fd) {
            dup2(nul, fd);
            close(nul);
        }
    }
}

void procinit() {
    stdopen();
    std::signal(SIGXFSZ, SIG_IGN);
}

int isterminal(FILE *f) { return f && isatty(fileno(f)) ? 1 : 0; }

}  // namespace kelm
#endif
