// The platform layer: DOS-style file names on POSIX, the profile search, the clock, memory.
#pragma once

#include <cstddef>
#include <cstdio>
#include <new>
#include <string>

// Opens an existing file named DOS-style (backslashes separate directories); tries the name
// as written, then each path component matched without regard to case. Null on failure.
FILE *dosopen(const char *name, const char *mode);
// The POSIX path under which an output file named DOS-style is created or rewritten.
std::string dosout(const char *name);
// Opens the profile: the current directory first, then each directory of PATH. Null if none.
FILE *openprofile(const char *name);
// Reads a piece of at most n-1 characters as a DOS text stream does (CR LF reads as LF).
// Returns null at end of file; the piece holds its line end when it fits.
char *textgets(char *buf, int n, FILE *f);
// textgets, returning the piece's length with any NUL bytes in it counted; -1 at the end.
int textpiece(char *buf, int n, FILE *f);
// Writes n bytes at s to f, as fwrite does; no other thread writes to f.
void putbytes(FILE *f, const char *s, size_t n);
// Opens the output file path to be written from its start, as fopen's "w" does; what was in
// it before is gone once cutout or closeout has been called.
FILE *openout(const char *path);
// Makes the file of f hold exactly what was written to it so far: flushed, and cut there.
void cutout(FILE *f);
// cutout, then fclose; what fclose returns.
int closeout(FILE *f);
// Where n bytes can be put straight into f's buffer, as fwrite would put them; null when
// they must go through putbytes. Writing them there is writing them once putdone has been
// told where they end (at most n bytes on).
char *putroom(FILE *f, size_t n);
void putdone(FILE *f, char *end);
// 0 when SOURCE_DATE_EPOCH is absent or well formed; else -1 after a message on stderr.
int checkclock();
// The 24-character local date and time text, NUL-terminated (25 bytes).
void datetext(char *out);
// Memory of n bytes for a large table read at random, null when there is none; released by
// tablefree.
void *tablealloc(size_t n);
void tablefree(void *p);
// The allocator of such tables for the standard containers.
template <class T> struct TableAlloc {
    using value_type = T;
    TableAlloc() = default;
    template <class U> TableAlloc(const TableAlloc<U> &) {}
    T *allocate(size_t n) {
        if (void *p = tablealloc(n * sizeof(T))) return static_cast<T *>(p);
        throw std::bad_alloc();
    }
    void deallocate(T *p, size_t) { tablefree(p); }
    template <class U> bool operator==(const TableAlloc<U> &) const { return true; }
    template <class U> bool operator!=(const TableAlloc<U> &) const { return false; }
};
// Size in bytes of the macro buffer.
size_t macbufsize();
// Readies the process for runs: a closed descriptor 0, 1 or 2 is opened on /dev/null, since a
// file opened later would take its number and get the console output; and a write past the
// file-size limit fails as on a full disk, reported, instead of ending the process.
void procinit();
