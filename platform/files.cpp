// DOS-style file names onto a case-sensitive POSIX file system (on Windows they are native:
// windows.cpp), and the DOS text reader of every system.
#include "base/hints.h"
#include "platform/fsys.h"
#include "platform/owned.h"
#include "platform/platform.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#if !defined(_WIN32)
#include <dirent.h>
#include <strings.h>
#endif

namespace kelm {

#if !defined(_WIN32)
// Backslashes separate directories in the names users and sources write.
static std::string posixname(const char *name) {
    std::string s(name);
    for (char &c : s)
        if (c == '\\') c = '/';
    return s;
}

static bool exists(const std::string &path) {
    if (fsys) return fsys->kind(path.c_str()) != 0;
    struct stat sb;
    return stat(path.c_str(), &sb) == 0;
}

// The entry of dir whose name equals comp without regard to case; empty when none. An
// absolute path is resolved from the empty name, which stands for the root directory.
static std::string matchcase(const std::string &dir, const std::string &comp) {
    if (exists(dir + "/" + comp)) return comp;
    if (fsys) {
        for (const std::string &e : fsys->names(dir.empty() ? "/" : dir))
            if (strcasecmp(e.c_str(), comp.c_str()) == 0) return e;
        return "";
    }
    DIR *d = opendir(dir.empty() ? "/" : dir.c_str());
    if (!d) return "";
    const dirent *e;
    while ((e = readdir(d)) && strcasecmp(e->d_name, comp.c_str()) != 0) {
    }
    // the copy of the name, made while the directory is open, may run out of memory
    try {
        std::string hit = e ? e->d_name : "";
        closedir(d);
        return hit;
    } catch (...) {
        closedir(d);
        throw;
    }
}

// Resolves every component of path without regard to case; the last one only when
// wholepath is set. Empty when a component is missing.
static std::string resolve(const std::string &path, bool wholepath) {
    std::string done = path.size() && path[0] == '/' ? "" : ".";
    size_t at = 0;
    while (at <= path.size()) {
        size_t slash = path.find('/', at);
        bool last = slash == std::string::npos;
        std::string comp = path.substr(at, last ? std::string::npos : slash - at);
        at = last ? path.size() + 1 : slash + 1;
        if (comp.empty() || comp == "." || comp == "..") {
            if (!comp.empty()) done += "/" + comp;
            continue;
        }
        if (last && !wholepath) {
            std::string hit = matchcase(done, comp);
            return done + "/" + (hit.empty() ? comp : hit);
        }
        std::string hit = matchcase(done, comp);
        if (hit.empty()) return "";
        done += "/" + hit;
    }
    return done;
}

// A directory opens as a stream on POSIX, but it is no file a user meant.
static FILE *openfile(const std::string &path, const char *mode) {
    FILE *f = fsopen(path.c_str(), mode);
    if (!f) return nullptr;
    struct stat sb;
    if (fstat(fileno(f), &sb) == 0 && S_ISDIR(sb.st_mode)) {
        std::fclose(f);
        errno = EISDIR;  // what the caller tells the user
        return nullptr;
    }
    return f;
}

// A path as a person would write it: the "./" that resolution puts in front goes.
static std::string tidy(std::string path) {
    while (path.size() > 2 && path.compare(0, 2, "./") == 0)
        path.erase(0, 2);
    return path;
}

FILE *dosopen(const char *name, const char *mode, std::string *opened) {
    std::string path = posixname(name);
    if (path.empty()) {
        errno = ENOENT;
        return nullptr;
    }
    FILE *f = openfile(path, mode);
    if (!f) {
        // the name as written failed for a reason the search for its case must not hide
        const int why = errno;
        path = resolve(path, true);
        f = path.empty() ? nullptr : openfile(path, mode);
        if (!f && path.empty()) errno = why;
    }
    // the stream is held while its name is made, which may run out of memory
    Stream held(f);
    if (f && opened) *opened = tidy(path);
    return held.release();
}

std::string dosout(const char *name) {
    std::string path = posixname(name);
    if (path.empty()) return path;
    std::string found = resolve(path, false);
    return found.empty() ? path : found;
}

FILE *openprofile(const char *name, std::string *opened) {
    if (FILE *f = dosopen(name, "r", opened)) return f;
    const char *env = std::getenv("PATH");
    if (!env) return nullptr;
    std::string paths(env);
    size_t at = 0;
    while (at <= paths.size()) {
        size_t colon = paths.find(':', at);
        if (colon == std::string::npos) colon = paths.size();
        std::string dir = paths.substr(at, colon - at);
        at = colon + 1;
        if (dir.empty()) continue;
        std::string full = dir + "/" + name;
        if (FILE *f = dosopen(full.c_str(), "r", opened)) return f;
    }
    return nullptr;
}

// A POSIX name has no drive.
int drivename(const char *) { return 0; }
#endif

// One line, or max characters of it, as fgets reads them: 1 and the count in *len, or 0 at
// the end of the file or on a read error. No other thread reads the file.
#if defined(__GLIBC__) && !defined(KELM_PORTABLE_STDIO)
// The characters are taken straight from the stream's buffer, which is refilled when it
// runs dry, as the library's own line reader does; a call of that reader, and finding the
// length of what it stored, cost more than the copy.
//
// The whole of a line is mostly in the buffer already: that line is taken at once, without a
// look at the stream's error state, which only a refill changes. A line that the buffer's
// end cuts, or that is longer than max, goes the general way below.
KELM_NOINLINE static int getslong(char *buf, size_t max, FILE *f, size_t *len) {
    const int olderr = f->_flags & _IO_ERR_SEEN;
    f->_flags &= ~_IO_ERR_SEEN;
    size_t k = 0;
    while (k < max) {
        std::ptrdiff_t avail = f->_IO_read_end - f->_IO_read_ptr;
        if (avail <= 0) {
            const int c = __uflow(f);
            if (c == EOF) break;
            buf[k++] = char(c);
            if (c == '\n') break;
            continue;
        }
        size_t take = size_t(avail) < max - k ? size_t(avail) : max - k;
        const char *from = f->_IO_read_ptr;
        const void *nl = std::memchr(from, '\n', take);
        if (nl) take = size_t(static_cast<const char *>(nl) - from) + 1;
        std::memcpy(buf + k, from, take);
        f->_IO_read_ptr += take;
        k += take;
        if (nl) break;
    }
    const bool failed = k == 0 || ((f->_flags & _IO_ERR_SEEN) && errno != EAGAIN);
    f->_flags |= olderr;
    *len = k;
    return !failed;
}

static KELM_ALWAYS_INLINE int getsline(char *buf, size_t max, FILE *f, size_t *len) {
    const std::ptrdiff_t avail = f->_IO_read_end - f->_IO_read_ptr;
    if (avail > 0) {
        const char *from = f->_IO_read_ptr;
        const void *nl = std::memchr(from, '\n', size_t(avail) < max ? size_t(avail) : max);
        if (nl) {
            const size_t k = size_t(static_cast<const char *>(nl) - from) + 1;
            std::memcpy(buf, from, k);
            f->_IO_read_ptr += k;
            *len = k;
            return 1;
        }
    }
    return getslong(buf, max, f, len);
}
#else
// The caller has filled the buffer with a non-zero byte, so that the NUL the reader writes
// last is found even behind NUL bytes of the text.
static int getsline(char *buf, size_t max, FILE *f, size_t *len) {
    if (!std::fgets(buf, int(max + 1), f)) return 0;
    size_t k = std::strlen(buf);
    // a piece ends at its line end or when full; short of both, NUL bytes may hide its end,
    // which is the last NUL in the buffer
    if (!(k > 0 && buf[k - 1] == '\n') && k < max) {
        k = max;
        while (buf[k] != 0)
            k--;
    }
    *len = k;
    return 1;
}
#endif

// Past the piece's end the buffer holds line feeds, whatever the piece held. Every source
// line goes through here, so both readers below have it inlined.
static KELM_ALWAYS_INLINE int readpiece(char *buf, int n, FILE *f) {
    if (n < 2) return -1;
    std::memset(buf, '\n', size_t(n));
    size_t len;
    if (!getsline(buf, size_t(n) - 1, f, &len)) return -1;
    buf[len] = 0;
    if (len >= 2 && buf[len - 1] == '\n' && buf[len - 2] == '\r') {
        buf[len - 2] = '\n';
        buf[--len] = 0;
    } else if (len >= 1 && buf[len - 1] == '\r') {
        // the piece was cut, or the file ended, right behind a CR: a LF next still pairs
#if defined(_WIN32)
        int d = _getc_nolock(f);
#else
        int d = getc_unlocked(f);
#endif
        if (d == '\n')
            buf[len - 1] = '\n';
        else if (d != EOF)
            ungetc(d, f);
    }
    return int(len);
}

int textpiece(char *buf, int n, FILE *f) {
    // the pass loop's line buffer: a fill of a size known here is a few stores, one of any
    // other size a call
    if (n == 256) return readpiece(buf, 256, f);
    return readpiece(buf, n, f);
}

size_t textahead(FILE *f, const char **p) {
#if defined(__GLIBC__) && !defined(KELM_PORTABLE_STDIO)
    const std::ptrdiff_t avail = f->_IO_read_end - f->_IO_read_ptr;
    *p = f->_IO_read_ptr;
    return avail > 0 ? size_t(avail) : 0;
#else
    (void)f;
    *p = nullptr;
    return 0;
#endif
}

char *textgets(char *buf, int n, FILE *f) { return readpiece(buf, n, f) < 0 ? nullptr : buf; }

// 1 with the length of f's file when it is a regular one.
static bool regularsize(FILE *f, uint64_t *n) {
#if defined(_WIN32)
    struct _stat64 sb;
    if (_fstat64(_fileno(f), &sb) != 0 || !(sb.st_mode & _S_IFREG)) return false;
#else
    struct stat sb;
    if (fstat(fileno(f), &sb) != 0 || !S_ISREG(sb.st_mode)) return false;
#endif
    *n = uint64_t(sb.st_size);
    return true;
}

int readbounded(FILE *f, uint64_t max, std::vector<uint8_t> *out, uint64_t *size) {
    uint64_t length = 0;
    const bool regular = regularsize(f, &length);
    if (regular && length > max) {
        *size = length;
        return 1;
    }
    // a file's whole length at once: memory that cannot hold it fails here, before the reads
    if (regular) out->reserve(size_t(length));
    uint8_t buf[65536];
    uint64_t total = 0;
    for (;;) {
        size_t want = max - total < sizeof buf ? size_t(max - total) + 1 : sizeof buf;
        size_t got = std::fread(buf, 1, want, f);
        if (got == 0) break;
        total += got;
        if (total > max) {
            // one byte past the bound tells a stream that goes on from one that ends there
            *size = regular ? total : 0;
            return 1;
        }
        out->insert(out->end(), buf, buf + got);
    }
    *size = total;
    return std::ferror(f) ? -1 : 0;
}

FILE *boundtext(FILE *f, uint64_t max, int *over) {
#if defined(_WIN32)
    // the C library there has no stream in memory, and a copy in a scratch file could meet a
    // full disk that the text itself never meets: a regular file within the bound, whose
    // length is known, is read where it is
    uint64_t length = 0;
    if (regularsize(f, &length) && length <= max) {
        *over = 0;
        return f;
    }
#endif
    std::vector<uint8_t> text;
    uint64_t size = 0;
    Stream held(f);
    // a read error ends the text where it happened, as it ends a text read straight from f
    *over = readbounded(f, max, &text, &size) == 1;
    held.close();
    if (*over) return nullptr;
#if defined(_WIN32)
    // the C library there has no stream in memory
    FILE *m = scratchtext();
    if (!m) return nullptr;
#else
    // a memory stream of no bytes is refused: one byte more of room, never read
    FILE *m = fmemopen(nullptr, text.size() + 1, "w+");
    if (!m) throw std::bad_alloc();
#endif
    if (!text.empty()) std::fwrite(text.data(), 1, text.size(), m);
    std::rewind(m);
    return m;
}

size_t macbufsize() { return size_t(16) << 20; }

}  // namespace kelm
