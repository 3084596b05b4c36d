// The platform layer's Windows side: the names users write are native there, and every
// stream is binary, so that each output holds exactly the bytes the POSIX build writes.
#if defined(_WIN32)
#include "platform/fsys.h"
#include "platform/owned.h"
#include "platform/platform.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <direct.h>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#ifndef NOMINMAX
#define NOMINMAX
#endif
#define WIN32_LEAN_AND_MEAN
#include <windows.h>

namespace kelm {

// Before any stream is used, in every program that links this layer: the standard streams
// and every file opened later, also by a plain fopen with "w", are binary. A text stream
// would write "\n" as CR LF, drop carriage returns on input and stop reading at 1AH, which
// would break the machine's console, the listings' bytes and every framed protocol. This
// file holds the names that each program opens its files by, so it is always linked.
namespace {
struct Binary {
    Binary() {
        _fmode = _O_BINARY;
        for (int fd = 0; fd < 3; fd++)
            _setmode(fd, _O_BINARY);
    }
};
const Binary binary;
}  // namespace

// A mode as the layer's callers write it ("r", "w", "r+b"), with the binary flag added.
static std::string binmode(const char *mode) {
    std::string m(mode);
    if (m.find('b') == std::string::npos) m += 'b';
    return m;
}

// A directory does not open as a stream here, but a name that is one is no file a user
// meant either way. Its opening fails for want of access, and the user is told what POSIX
// tells: that it is a directory.
static FILE *openfile(const std::string &path, const char *mode) {
    FILE *f = fsopen(path.c_str(), binmode(mode).c_str());
    if (!f) {
        if (errno == EACCES && whatis(path.c_str()) == 1) errno = EISDIR;
        return nullptr;
    }
    struct _stat64 sb;
    if (_fstat64(_fileno(f), &sb) == 0 && (sb.st_mode & _S_IFDIR)) {
        std::fclose(f);
        errno = EISDIR;
        return nullptr;
    }
    return f;
}

// Names are used as written: the file system takes backslashes and drive letters and
// matches without regard to case itself.
// The path a file was opened at is told with forward slashes, which Windows reads as well:
// the reports and the dependency rules then hold the bytes the POSIX build writes, and make
// does not read a backslash as an escape.
FILE *dosopen(const char *name, const char *mode, std::string *opened) {
    if (!*name) {
        errno = ENOENT;
        return nullptr;
    }
    FILE *f = openfile(name, mode);
    // the stream is held while its name is made, which may run out of memory
    Stream held(f);
    if (f && opened) {
        *opened = name;
        for (char &c : *opened)
            if (c == '\\') c = '/';
    }
    return held.release();
}

std::string dosout(const char *name) { return name; }

// PATH separates its directories with ';', and a directory may stand in double quotes
// (one that holds a ';' must).
FILE *openprofile(const char *name, std::string *opened) {
    if (FILE *f = dosopen(name, "r", opened)) return f;
    const char *env = std::getenv("PATH");
    if (!env) return nullptr;
    std::string paths(env);
    size_t at = 0;
    while (at <= paths.size()) {
        std::string dir;
        bool quoted = false;
        for (; at < paths.size() && (quoted || paths[at] != ';'); at++) {
            if (paths[at] == '"')
                quoted = !quoted;
            else
                dir += paths[at];
        }
        at++;
        if (dir.empty()) continue;
        char last = dir.back();
        std::string full = dir + (last == '\\' || last == '/' || last == ':' ? "" : "\\") + name;
        if (FILE *f = dosopen(full.c_str(), "r", opened)) return f;
    }
    return nullptr;
}

int drivename(const char *name) {
    return ((name[0] >= 'A' && name[0] <= 'Z') || (name[0] >= 'a' && name[0] <= 'z')) &&
           name[1] == ':';
}

int rawcreate(const char *path) {
    std::string at;
    if (!(path = fsroute(path, FsUse::Write, &at))) return -1;
    return _open(path, _O_CREAT | _O_TRUNC | _O_WRONLY | _O_BINARY, _S_IREAD | _S_IWRITE);
}

// A write that fails part of the way may have moved the file's position past the bytes it
// did write while reporting none (Wine does, where the host's write came up short): those
// bytes are written, and the count says so, so that the next write goes on behind them.
std::ptrdiff_t rawwrite(int fd, const void *p, size_t n) {
    // one call writes at most what an unsigned int counts
    const unsigned int most = 1u << 30;
    const int64_t before = _telli64(fd);
    const int done = _write(fd, p, n < most ? unsigned(n) : most);
    if (done >= 0 || before < 0) return done;
    const int64_t after = _telli64(fd);
    return after > before ? std::ptrdiff_t(after - before) : done;
}

int rawregular(int fd) {
    struct _stat64 sb;
    return _fstat64(fd, &sb) == 0 && (sb.st_mode & _S_IFREG);
}

// Windows has no limit of a process's file size.
int rawfits(int64_t) { return 1; }

// Sets the size of the file of fd, where it ends, leaving its position alone; 0 on failure.
static int setsize(int fd, int64_t n) {
    HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    FILE_END_OF_FILE_INFO info;
    info.EndOfFile.QuadPart = n;
    return h != INVALID_HANDLE_VALUE &&
           SetFileInformationByHandle(h, FileEndOfFileInfo, &info, sizeof info);
}

// Stretching a file allocates its room on disk (a file is not sparse unless it is made so),
// so the writes into it cannot fail for want of space.
int rawreserve(int fd, int64_t at, int64_t end) {
    (void)at;
    const int64_t size = _filelengthi64(fd);
    return size >= 0 && (size >= end || setsize(fd, end));
}

int rawcut(int fd, int64_t n) { return setsize(fd, n); }

void rawclose(int fd) { _close(fd); }

int regularstream(FILE *f) { return rawregular(_fileno(f)); }

int interactive(FILE *f) { return _isatty(_fileno(f)); }

// A handle's basic information tells a directory; it is asked for, not the fuller
// information, which not every kind of handle gives (Wine's of a directory does not).
int readfault(FILE *f, int err) {
    FILE_BASIC_INFO info;
    HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(f)));
    if (err == EINVAL && h != INVALID_HANDLE_VALUE &&
        GetFileInformationByHandleEx(h, FileBasicInfo, &info, sizeof info) &&
        (info.FileAttributes & FILE_ATTRIBUTE_DIRECTORY))
        return EISDIR;
    return err;
}

// The volume and the file's index name one file, as the device and inode do on POSIX.
static int fileid(int fd, BY_HANDLE_FILE_INFORMATION *info) {
    if (fd < 0) return 0;
    HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(fd));
    return h != INVALID_HANDLE_VALUE && GetFileInformationByHandle(h, info);
}

int samefile(FILE *f, int fd) {
    BY_HANDLE_FILE_INFORMATION a, b;
    return fileid(_fileno(f), &a) && fileid(fd, &b) &&
           a.dwVolumeSerialNumber == b.dwVolumeSerialNumber &&
           a.nFileIndexHigh == b.nFileIndexHigh && a.nFileIndexLow == b.nFileIndexLow;
}

int samestream(FILE *f, FILE *g) { return samefile(f, _fileno(g)); }

int samepath(const char *a, const char *b) {
    std::string ata, atb;
    if (!(a = fsroute(a, FsUse::Read, &ata)) || !(b = fsroute(b, FsUse::Read, &atb))) return 0;
    const int fa = _open(a, _O_RDONLY | _O_BINARY), fb = _open(b, _O_RDONLY | _O_BINARY);
    BY_HANDLE_FILE_INFORMATION ia, ib;
    const int same = fileid(fa, &ia) && fileid(fb, &ib) &&
                     ia.dwVolumeSerialNumber == ib.dwVolumeSerialNumber &&
                     ia.nFileIndexHigh == ib.nFileIndexHigh && ia.nFileIndexLow == ib.nFileIndexLow;
    if (fa >= 0) _close(fa);
    if (fb >= 0) _close(fb);
    return same;
}

std::string workdir() {
    char *cwd = _getcwd(nullptr, 0);
    if (!cwd) return std::string();
    std::string s = cwd;
    std::free(cwd);
    for (char &c : s)
        if (c == '\\') c = '/';
    return s;
}

int whatis(const char *path) {
    if (fsys) return fsys->kind(path);
    struct _stat64 st;
    if (_stat64(path, &st) != 0) return 0;
    return (st.st_mode & _S_IFDIR) ? 1 : 2;
}

FILE *openempty(const char *path) {
    std::string at;
    if (!(path = fsroute(path, FsUse::Update, &at))) return nullptr;
    const int fd = _open(path, _O_RDWR | _O_BINARY);
    if (fd < 0) return nullptr;
    if (!rawregular(fd) || _chsize_s(fd, 0) != 0) {
        _close(fd);
        return nullptr;
    }
    FILE *f = _fdopen(fd, "r+b");
    if (!f) _close(fd);
    return f;
}

FILE *scratchtext() {
    // a file of its own in the user's temporary folder, removed when it is closed: the C
    // library's tmpfile() would make it in the root of the drive, which users may not write
    char dir[MAX_PATH + 1], name[MAX_PATH + 1];
    if (!GetTempPathA(sizeof dir, dir) || !GetTempFileNameA(dir, "klm", 0, name)) return nullptr;
    return std::fopen(name, "w+bTD");
}

// An existing file is written over in place and cut to what was written when it is done
// with, as on POSIX.
FILE *openout(const char *path) {
    std::string at;
    if (!(path = fsroute(path, FsUse::Write, &at))) return nullptr;
    int fd = _open(path, _O_WRONLY | _O_CREAT | _O_BINARY, _S_IREAD | _S_IWRITE);
    if (fd < 0) return nullptr;
    FILE *f = _fdopen(fd, "wb");
    if (!f) _close(fd);
    return f;
}

void cutout(FILE *f) {
    std::fflush(f);
    const int fd = _fileno(f);
    if (!rawregular(fd)) return;
    const int64_t at = _telli64(fd);
    if (at >= 0 && at < _filelengthi64(fd)) (void)setsize(fd, at);
}

// A standard stream without a handle (a program started with none) writes to NUL, since a
// file opened later must not take its place.
void procinit() {
    static const char *const modes[] = {"rb", "wb", "wb"};
    FILE *const streams[] = {stdin, stdout, stderr};
    for (int fd = 0; fd < 3; fd++) {
        if (_get_osfhandle(fd) != -1) continue;
        if (std::freopen("NUL", modes[fd], streams[fd])) _setmode(_fileno(streams[fd]), _O_BINARY);
    }
}

// A console, not any character device: the C library's _isatty holds NUL to be one as well.
int isterminal(FILE *f) {
    if (!f) return 0;
    HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(f)));
    DWORD mode;
    return h != INVALID_HANDLE_VALUE && GetConsoleMode(h, &mode) ? 1 : 0;
}

int64_t monotonicms() { return int64_t(GetTickCount64()); }

// Large pages need a privilege that no ordinary user has; the tables are plain memory.
void *tablealloc(size_t n, bool) { return std::malloc(n ? n : 1); }

void tablefree(void *p) { std::free(p); }

// Reserved address space would need its pages committed as the table grows: the tables grow in
// memory of their own instead.
void *tablereserve(size_t, bool) { return nullptr; }

void tableunreserve(void *, size_t) {}

}  // namespace kelm
#endif
