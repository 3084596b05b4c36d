// Writes to the console and the listing: many short pieces, one or more a source line.
#include "platform/fsys.h"
#include "platform/platform.h"

#include <cstring>
#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace kelm {

// A fully buffered stream with room takes the bytes into its buffer, which is all the
// library's writer would do with them; its call costs more than the copy. A line buffered
// or unbuffered stream never shows room this way, so it always goes through the library,
// and so does a stream that has not been written yet.
char *putroom(FILE *f, size_t n) {
#if defined(__GLIBC__) && !defined(KELM_PORTABLE_STDIO)
    if (f->_IO_write_ptr && f->_IO_write_end - f->_IO_write_ptr >= std::ptrdiff_t(n))
        return f->_IO_write_ptr;
#else
    (void)f;
    (void)n;
#endif
    return nullptr;
}

void putdone(FILE *f, char *end) {
#if defined(__GLIBC__) && !defined(KELM_PORTABLE_STDIO)
    f->_IO_write_ptr = end;
#else
    (void)f;
    (void)end;
#endif
}

void putbytes(FILE *f, const char *s, size_t n) {
    if (char *at = putroom(f, n)) {
        std::memcpy(at, s, n);
        putdone(f, at + n);
        return;
    }
#if defined(__GLIBC__) && !defined(KELM_PORTABLE_STDIO)
    fwrite_unlocked(s, 1, n, f);
#else
    std::fwrite(s, 1, n, f);
#endif
}

#if !defined(_WIN32)
// An existing file is written over in place and cut to what was written when it is done
// with, rather than emptied when it is opened: emptying it frees its pages only for them
// to be taken again, and some file systems write a file emptied that way out to disk as
// soon as it is closed, which the run would wait for. A file that cannot be cut is emptied
// at once, as the plain opening would have done.
FILE *openout(const char *path) {
    std::string at;
    if (!(path = fsroute(path, FsUse::Write, &at))) return nullptr;
    int fd = open(path, O_WRONLY | O_CREAT, 0666);
    if (fd < 0) return nullptr;
    struct stat st;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0 &&
        ftruncate(fd, st.st_size) != 0 && ftruncate(fd, 0) != 0) {
        close(fd);
        return nullptr;
    }
    FILE *f = fdopen(fd, "w");
    if (!f) close(fd);
    return f;
}

int whatis(const char *path) {
    if (fsys) return fsys->kind(path);
    struct stat st;
    if (stat(path, &st) != 0) return 0;
    return S_ISDIR(st.st_mode) ? 1 : 2;
}

FILE *openempty(const char *path) {
    std::string at;
    if (!(path = fsroute(path, FsUse::Update, &at))) return nullptr;
    // a FIFO in the way would wait for a reader without O_NONBLOCK
    int fd = open(path, O_RDWR | O_NONBLOCK);
    if (fd < 0) return nullptr;
    struct stat st;
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || ftruncate(fd, 0) != 0 ||
        fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK) != 0) {
        close(fd);
        return nullptr;
    }
    FILE *f = fdopen(fd, "r+b");
    if (!f) close(fd);
    return f;
}

void cutout(FILE *f) {
    std::fflush(f);
    struct stat st;
    const int fd = fileno(f);
    if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return;
    // the file ends behind the last byte that reached it, also when a write failed; the
    // opening made sure that this file can be cut
    const off_t at = lseek(fd, 0, SEEK_CUR);
    if (at >= 0 && at < st.st_size) (void)!ftruncate(fd, at);
}

#endif

int closeout(FILE *f) {
    cutout(f);
    return std::fclose(f);
}

}  // namespace kelm
