// Files by descriptor: the object file's raw writes, and which open file a stream reads;
// the POSIX side (windows.cpp has the Windows one).
#include "platform/platform.h"

#if !defined(_WIN32)
#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace kelm {

int rawcreate(const char *path) {
    std::string at;
    if (!(path = fsroute(path, FsUse::Write, &at))) return -1;
    return open(path, O_CREAT | O_TRUNC | O_WRONLY, 0666);
}

std::ptrdiff_t rawwrite(int fd, const void *p, size_t n) { return write(fd, p, n); }

int rawregular(int fd) {
    struct stat sb;
    return fstat(fd, &sb) == 0 && S_ISREG(sb.st_mode);
}

int rawfits(int64_t n) {
    struct rlimit rl;
    return !(getrlimit(RLIMIT_FSIZE, &rl) == 0 && rl.rlim_cur != RLIM_INFINITY &&
             rlim_t(n) > rl.rlim_cur);
}

// A system without the reservation call reserves nothing, and the object writer then
// writes each byte by itself: slower, but every failure still met at its byte.
int rawreserve(int fd, int64_t at, int64_t end) {
#if defined(_POSIX_ADVISORY_INFO) && _POSIX_ADVISORY_INFO > 0
    return posix_fallocate(fd, off_t(at), off_t(end - at)) == 0;
#else
    (void)fd;
    (void)at;
    (void)end;
    return 0;
#endif
}

int rawcut(int fd, int64_t n) { return ftruncate(fd, off_t(n)) == 0; }

void rawclose(int fd) { close(fd); }

int regularstream(FILE *f) { return rawregular(fileno(f)); }

int interactive(FILE *f) { return isatty(fileno(f)); }

int readfault(FILE *, int err) { return err; }

// Whether the file of fd is the one st describes.
static int sameas(int fd, const struct stat &st) {
    struct stat o;
    return fd >= 0 && fstat(fd, &o) == 0 && o.st_dev == st.st_dev && o.st_ino == st.st_ino;
}

int samefile(FILE *f, int fd) {
    struct stat st;
    return fstat(fileno(f), &st) == 0 && sameas(fd, st);
}

int samestream(FILE *f, FILE *g) { return samefile(f, fileno(g)); }

int samepath(const char *a, const char *b) {
    std::string ata, atb;
    if (!(a = fsroute(a, FsUse::Read, &ata)) || !(b = fsroute(b, FsUse::Read, &atb))) return 0;
    struct stat sa, sb;
    return stat(a, &sa) == 0 && stat(b, &sb) == 0 && sa.st_dev == sb.st_dev &&
           sa.st_ino == sb.st_ino;
}

std::string workdir() {
    std::vector<char> buf(4096);
    while (!getcwd(buf.data(), buf.size())) {
        if (errno != ERANGE || buf.size() > (1u << 20)) return std::string();
        buf.resize(buf.size() * 2);
    }
    return buf.data();
}

}  // namespace kelm
#endif
