// The platform layer: DOS-style file names on POSIX and native ones on Windows, the profile
// search, raw files and which file a stream is on, the clock, memory.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <type_traits>
#include <vector>

namespace kelm {

// What a run's file is opened for: read, updated in place (it must exist), written from
// nothing, or appended to (created when missing).
enum class FsUse { Read, Update, Write, Append };
// The set of files the run's names go through (platform/fsys.h); null for the disk, with names
// taken from the current directory.
class Fsys;
extern Fsys *fsys;
// The path that the operations of this layer open for path with this use: path itself when
// no set is in use; null with errno set when there is nothing to open. *at holds the path.
const char *fsysroute(const char *path, FsUse use, std::string *at);
inline const char *fsroute(const char *path, FsUse use, std::string *at) {
    return fsys ? fsysroute(path, use, at) : path;
}
// std::fopen, std::remove and std::tmpfile for the files of a run, through the set in use.
FILE *fsopen(const char *path, const char *mode);
int fsremove(const char *path);
FILE *fsscratch();
// Opens an existing file named DOS-style (backslashes separate directories); tries the name
// as written, then each path component matched without regard to case. Null on failure.
// The path it was opened at goes to *opened when that is given.
FILE *dosopen(const char *name, const char *mode, std::string *opened = nullptr);
// The POSIX path under which an output file named DOS-style is created or rewritten.
std::string dosout(const char *name);
// Opens the profile: the current directory first, then each directory of PATH. Null if none.
FILE *openprofile(const char *name, std::string *opened = nullptr);
// Reads the rest of f, at most max bytes of it, into *out: 0 when all of it was read, -1 on a
// read error (errno says why; *out keeps what came before it), 1 when f holds more than max
// bytes. *size is the bytes read, or for 1 the file's length (a regular file is then not
// read at all), 0 when that is not known (a stream that is no file).
int readbounded(FILE *f, uint64_t max, std::vector<uint8_t> *out, uint64_t *size);
// The text of f, at most max bytes, as a stream of its own in memory; f is closed. Null with
// *over set when f holds more than max bytes.
FILE *boundtext(FILE *f, uint64_t max, int *over);
#if defined(_WIN32)
// A new file of the user's temporary folder, open for update and removed when it is closed.
FILE *scratchtext();
#endif
// 1 when name begins with a drive ("C:"), whose colon is part of the name, not a separator
// that make would read; never on POSIX, where names have no drives.
int drivename(const char *name);
// Reads a piece of at most n-1 characters as a DOS text stream does (CR LF reads as LF).
// Returns null at end of file; the piece holds its line end when it fits.
char *textgets(char *buf, int n, FILE *f);
// textgets, returning the piece's length with any NUL bytes in it counted; -1 at the end.
int textpiece(char *buf, int n, FILE *f);
// The bytes of f that are read from the file but not yet taken, in *p, and their count; 0 where
// the library's buffer is not open to view.
size_t textahead(FILE *f, const char **p);
// Writes n bytes at s to f, as fwrite does; no other thread writes to f.
void putbytes(FILE *f, const char *s, size_t n);
// Opens the output file path to be written from its start, as fopen's "w" does; what was in
// it before is gone once cutout or closeout has been called.
FILE *openout(const char *path);
// What stands at path: 0 nothing, 1 a directory, 2 anything else.
int whatis(const char *path);
// Opens the existing regular file at path for update, emptied; null when it is no regular
// file or cannot be written or emptied. Never waits, whatever stands at path.
FILE *openempty(const char *path);
// Makes the file of f hold exactly what was written to it so far: flushed, and cut there.
void cutout(FILE *f);
// cutout, then fclose; what fclose returns.
int closeout(FILE *f);
// Where n bytes can be put straight into f's buffer, as fwrite would put them; null when
// they must go through putbytes. Writing them there is writing them once putdone has been
// told where they end (at most n bytes on).
char *putroom(FILE *f, size_t n);
void putdone(FILE *f, char *end);
// Raw files, written by descriptor without a stream's buffer (the object file).
// Creates the file at path, or empties it, for writing; its descriptor, or -1.
int rawcreate(const char *path);
// Writes n bytes at p to fd, as write does: the count written, or 0 or less when none was.
std::ptrdiff_t rawwrite(int fd, const void *p, size_t n);
// 1 when fd is open on a regular file.
int rawregular(int fd);
// 1 when a file of n bytes stays within the process's file-size limit.
int rawfits(int64_t n);
// Reserves the bytes of fd from at to end, so that writing them fails neither for want of
// space nor by the file-size limit; the file is stretched to end on the way. 0 on failure.
int rawreserve(int fd, int64_t at, int64_t end);
// Cuts the file of fd to n bytes; 0 on failure.
int rawcut(int fd, int64_t n);
void rawclose(int fd);
// 1 when the stream f is open on a regular file.
int regularstream(FILE *f);
// 1 when the stream f is a terminal: a debugger then prompts.
int interactive(FILE *f);
// The reason a read of f failed, given errno after it: the reason POSIX gives, also where
// the system tells it otherwise (a directory's handle on Windows fails its reads as an
// invalid call).
int readfault(FILE *f, int err);
// 1 when the stream f and the descriptor fd (-1 for none) are open on one file.
int samefile(FILE *f, int fd);
// 1 when the streams f and g are open on one file.
int samestream(FILE *f, FILE *g);
// 1 when the paths a and b name one existing file.
int samepath(const char *a, const char *b);
// The current directory, absolute, with '/' between its parts on every system; empty when
// the system cannot tell it.
std::string workdir();
// The directory the run takes its names from: the folder of the set in use, made absolute,
// or the current directory.
std::string rundir();
// 0 when SOURCE_DATE_EPOCH is absent or well formed; else -1 after a message on err.
int checkclock(FILE *err);
// Milliseconds from some fixed moment, never going back: for spacing out console output.
int64_t monotonicms();
// 1 when f writes to a terminal.
int isterminal(FILE *f);
// The 24-character local date and time text, NUL-terminated (25 bytes).
void datetext(char *out);
// The size of a large page on common systems: a table of at least this much is a large one.
inline constexpr size_t largepage = size_t(2) << 20;
// Memory of n bytes for a large table, null when there is none; released by tablefree. A table
// read at random asks for large pages, so that a lookup misses at most the data cache, not the
// address translation as well; a table filled and read in order does without them, since the
// system may take far longer to clear a large page that is new to it than the small pages
// that make it up.
void *tablealloc(size_t n, bool atrandom);
void tablefree(void *p);
// n bytes of address space for such a table, backed by memory only where it is touched; null
// where the system cannot set it aside. Released by tableunreserve with the same n.
void *tablereserve(size_t n, bool atrandom);
void tableunreserve(void *p, size_t n);

// A table of plain values that grows at its end and is read at random: the symbol file's bytes
// and its index. Once it is large it lives in address space reserved well beyond its size, so
// that a growth copies nothing and the pages it holds are never handed back and cleared anew;
// small, or where nothing can be reserved, it grows in memory of its own by doubling. Memory
// that runs out throws std::bad_alloc and leaves the table as it was.
template <class T> class Table {
    static_assert(std::is_trivially_copyable<T>::value, "its values move as bytes");

  public:
    // A table read at random (the index) or mostly in order (the file's bytes).
    explicit Table(bool random) : atrandom(random) {}
    Table(const Table &) = delete;
    Table &operator=(const Table &) = delete;
    ~Table() { release(); }
    T *data() { return p; }
    const T *data() const { return p; }
    size_t size() const { return n; }
    bool empty() const { return n == 0; }
    T &operator[](size_t i) { return p[i]; }
    const T &operator[](size_t i) const { return p[i]; }
    // Empty, keeping its memory.
    void clear() { n = 0; }
    // m values; those from size() on equal fill.
    void resize(size_t m, const T &fill) {
        room(m);
        for (size_t i = n; i < m; i++)
            p[i] = fill;
        n = m;
    }
    // The values [from, to) added at the end.
    void append(const T *from, const T *to) {
        const size_t k = size_t(to - from);
        room(n + k);
        std::memcpy(p + n, from, k * sizeof(T));
        n += k;
    }
    // m values, all equal to fill.
    void assign(size_t m, const T &fill) {
        clear();
        resize(m, fill);
    }

  private:
    // Room for m values.
    void room(size_t m) {
        if (m > cap) move(m);
    }
    void move(size_t m) {
        size_t c = cap ? cap : 64;
        while (c < m)
            c *= 2;
        size_t bytes = c * sizeof(T), mapped = 0;
        T *q = nullptr;
        if (bytes >= largepage) {
            // reserved with room for eight times as much, so that it moves seldom, if ever
            mapped = bytes < (size_t(64) << 20) / 8 ? size_t(64) << 20 : bytes * 8;
            q = static_cast<T *>(tablereserve(mapped, atrandom));
            if (q) {
                bytes = mapped;
                c = mapped / sizeof(T);
            } else {
                mapped = 0;
            }
        }
        if (!q) q = static_cast<T *>(tablealloc(bytes, atrandom));
        if (!q) throw std::bad_alloc();
        if (n) std::memcpy(q, p, n * sizeof(T));
        release();
        p = q;
        cap = c;
        reserved = mapped;
    }
    void release() {
        if (reserved)
            tableunreserve(p, reserved);
        else if (p)
            tablefree(p);
        p = nullptr;
        cap = reserved = 0;
    }
    T *p = nullptr;       // the values
    size_t n = 0;         // how many there are
    size_t cap = 0;       // how many the memory at p holds
    size_t reserved = 0;  // the bytes reserved at p; 0 when p is memory of its own
    bool atrandom;        // read at random: in large pages where the system has them
};
// Size in bytes of the macro buffer.
size_t macbufsize();
// Readies the process for runs: a closed descriptor 0, 1 or 2 is opened on /dev/null, since a
// file opened later would take its number and get the console output; and a write past the
// file-size limit fails as on a full disk, reported, instead of ending the process.
void procinit();

}  // namespace kelm
