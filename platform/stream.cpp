// Writes to the console and the listing: many short pieces, one or more a source line.
#include "platform/platform.h"

#include <cstring>

// A fully buffered stream with room takes the bytes into its buffer, which is all the
// library's writer would do with them; its call costs more than the copy. A line buffered
// or unbuffered stream never shows room this way, so it always goes through the library,
// and so does a stream that has not been written yet.
char *putroom(FILE *f, size_t n) {
#if defined(__GLIBC__)
    if (f->_IO_write_ptr && f->_IO_write_end - f->_IO_write_ptr >= std::ptrdiff_t(n))
        return f->_IO_write_ptr;
#else
    (void)f;
    (void)n;
#endif
    return nullptr;
}

void putdone(FILE *f, char *end) {
#if defined(__GLIBC__)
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
#if defined(__GLIBC__)
    fwrite_unlocked(s, 1, n, f);
#else
    std::fwrite(s, 1, n, f);
#endif
}
