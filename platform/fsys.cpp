// A run's files in memory in front of the disk, and names taken from a folder of the caller's.
// A file in memory is an anonymous file of the system (a temporary one where there is none),
// opened by a path of its own, so that every stream and descriptor of the run works on it as
// on a file of the disk: opened more than once, reserved, cut, read back, told apart.
#include "platform/fsys.h"

#include "platform/owned.h"
#include "platform/platform.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>
#if defined(_WIN32)
#ifndef NOMINMAX
#define NOMINMAX
#endif
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>
#if defined(__linux__)
#include <sys/mman.h>
#endif
#endif

namespace kelm {

Fsys *fsys;

namespace {

bool separator(char c) {
#if defined(_WIN32)
    return c == '/' || c == '\\';
#else
    return c == '/';
#endif
}

bool absolute(const char *p) {
#if defined(_WIN32)
    if (drivename(p)) return true;
#endif
    return separator(p[0]);
}

// The name as the set keys it: "/" between components, no empty or "." ones, a ".." taken
// back against the one before it; on Windows, whose names match without regard to case,
// folded to upper case.
std::string key(const char *path) {
    std::vector<std::string> parts;
    std::string comp;
    for (const char *p = path;; p++) {
        if (*p && !separator(*p)) {
            comp += *p;
            continue;
        }
        if (comp == ".." && !parts.empty() && parts.back() != "..")
            parts.pop_back();
        else if (!comp.empty() && comp != ".")
            parts.push_back(comp);
        comp.clear();
        if (!*p) break;
    }
    std::string k = absolute(path) ? "/" : "";
    for (size_t i = 0; i < parts.size(); i++)
        k += (i ? "/" : "") + parts[i];
#if defined(_WIN32)
    for (char &c : k)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
#endif
    return k;
}

// The component of k right below the directory dk, or empty when k is not below it.
std::string below(const std::string &k, const std::string &dk) {
    std::string rest;
    if (dk.empty()) {
        if (k.empty() || k[0] == '/') return "";
        rest = k;
    } else {
        const std::string lead = dk == "/" ? dk : dk + "/";
        if (k.size() <= lead.size() || k.compare(0, lead.size(), lead) != 0) return "";
        rest = k.substr(lead.size());
    }
    return rest.substr(0, rest.find('/'));
}

#if !defined(_WIN32)
// The key of the entry name of the directory whose key is dk.
std::string join(const std::string &dk, const std::string &name) {
    return dk.empty() ? name : dk == "/" ? "/" + name : dk + "/" + name;
}

// Whether the directory at path holds nothing.
bool emptydir(const std::string &path) {
    DIR *d = opendir(path.c_str());
    if (!d) return false;
    bool none = true;
    while (dirent *e = readdir(d))
        if (std::strcmp(e->d_name, ".") && std::strcmp(e->d_name, "..")) none = false;
    closedir(d);
    return none;
}
#else
// a directory of the disk is never taken from the run's sight there
bool emptydir(const std::string &) { return false; }
#endif

// What stands on the disk at path: 0 nothing, 1 a directory, 2 a regular file, 3 anything else.
int diskkind(const std::string &path) {
    struct stat st;
    if (stat(path.c_str(), &st) != 0) return 0;
    return (st.st_mode & S_IFMT) == S_IFDIR ? 1 : (st.st_mode & S_IFMT) == S_IFREG ? 2 : 3;
}

// The disk's file at path, whole; false when it cannot be read.
bool slurp(const std::string &path, std::string *out) {
    Stream f(std::fopen(path.c_str(), "rb"));
    if (!f) return false;
    char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        out->append(buf, n);
    return !std::ferror(f);
}

// An anonymous file for a file in memory: its descriptor and the path it opens at; -1 for the
// descriptor where a temporary file of the disk takes its place, whose path is then set.
int anonymous(std::string *where) {
#if defined(__linux__)
    const int fd = memfd_create("kelm", MFD_CLOEXEC);
    if (fd < 0) return -2;
    try {
        *where = "/proc/self/fd/" + std::to_string(fd);
    } catch (...) {
        close(fd);
        throw;
    }
    return fd;
#elif defined(_WIN32)
    char dir[MAX_PATH + 1], name[MAX_PATH + 1];
    if (!GetTempPathA(sizeof dir, dir) || !GetTempFileNameA(dir, "klm", 0, name)) return -2;
    *where = name;
    return -1;
#elif defined(__EMSCRIPTEN__)
    // the C library's random names come from a clock of a millisecond's grain there, so the
    // files made within one millisecond would all be given one name: the first free number
    // serves instead, a run's files being few
    for (unsigned i = 0; i < 1u << 20; i++) {
        std::string t = "/tmp/kelm-" + std::to_string(i);
        const int fd = open(t.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
        if (fd >= 0) {
            close(fd);
            *where = t;
            return -1;
        }
        if (errno != EEXIST) return -2;
    }
    return -2;
#else
    const char *tmp = std::getenv("TMPDIR");
    std::string t = std::string(tmp && *tmp ? tmp : "/tmp") + "/kelm-XXXXXX";
    const int fd = mkstemp(&t[0]);
    if (fd < 0) return -2;
    close(fd);
    *where = t;
    return -1;
#endif
}

// Writes bytes into the file at where from its start.
bool fill(const std::string &where, const std::string &bytes) {
    FILE *f = std::fopen(where.c_str(), "wb");
    if (!f) return false;
    const bool ok =
        (bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size());
    return (std::fclose(f) == 0) && ok;
}

}  // namespace

Fsys::Fsys(std::string folder_, bool disk_, bool keep_)
    : folder(std::move(folder_)), disk(disk_), keep(keep_) {}

Fsys::~Fsys() {
    for (auto &kv : nodes)
        drop(kv.second);
}

void Fsys::drop(Node &n) {
#if !defined(_WIN32)
    if (n.fd >= 0) {
        close(n.fd);
        return;
    }
#endif
    if (!n.where.empty()) std::remove(n.where.c_str());
}

std::string Fsys::real(const char *path) const {
    if (folder.empty() || absolute(path)) return path;
    return folder + "/" + path;
}

Fsys::Node *Fsys::make(const std::string &k, const char *from) {
    std::string where, bytes;
    if (from && !slurp(real(from), &bytes)) return nullptr;
    Node n{anonymous(&where), "", false, 0};
    if (n.fd < -1) return nullptr;
    n.where.swap(where);
    // the anonymous file goes with the node, or by itself when memory runs out on the way
    try {
        if (from && !fill(n.where, bytes)) {
            drop(n);
            return nullptr;
        }
        hidden.erase(k);
        auto old = nodes.find(k);
        if (old == nodes.end()) old = nodes.emplace(k, Node{-1, "", false, 0}).first;
        drop(old->second);
        std::swap(old->second, n);
        return &old->second;
    } catch (...) {
        drop(n);
        throw;
    }
}

int Fsys::add(const std::string &name, const std::string &bytes) {
    std::string dos(name);
    for (char &c : dos)
        if (c == '\\') c = '/';
    Node *n = make(key(dos.c_str()), nullptr);
    return n && fill(n->where, bytes);
}

std::vector<std::pair<std::string, std::string>> Fsys::left() const {
    std::vector<std::pair<uint64_t, std::pair<std::string, std::string>>> got;
    for (const auto &kv : nodes) {
        if (!kv.second.written) continue;
        std::string bytes;
        slurp(kv.second.where, &bytes);
        got.push_back({
            kv.second.order, {kv.first, bytes}
        });
    }
    std::sort(got.begin(), got.end());
    std::vector<std::pair<std::string, std::string>> out;
    for (auto &g : got)
        out.push_back(std::move(g.second));
    return out;
}

// 1 when k is a directory that holds a file in memory.
int Fsys::indir(const std::string &k) const {
    if (k.empty() || k == "/") return 1;
    auto it = nodes.lower_bound(k + "/");
    return it != nodes.end() && it->first.compare(0, k.size() + 1, k + "/") == 0;
}

int Fsys::kind(const char *path) {
    const std::string k = key(path);
    if (nodes.count(k)) return 2;
    if (indir(k)) return 1;
    if (!disk || hidden.count(k)) return 0;
    const int what = diskkind(real(path));
    return what > 1 ? 2 : what;
}

std::vector<std::string> Fsys::names(const std::string &dir) {
    const std::string dk = key(dir.c_str());
    std::vector<std::string> out;
    for (const auto &kv : nodes) {
        std::string c = below(kv.first, dk);
        if (!c.empty() && (out.empty() || out.back() != c)) out.push_back(c);
    }
#if !defined(_WIN32)
    if (!disk) return out;
    DIR *d = opendir(real(dir.c_str()).c_str());
    if (!d) return out;
    try {
        while (dirent *e = readdir(d))
            if (!hidden.count(join(dk, e->d_name))) out.push_back(e->d_name);
    } catch (...) {
        closedir(d);
        throw;
    }
    closedir(d);
#endif
    return out;
}

const char *Fsys::route(const char *path, FsUse use, std::string *at) {
    const std::string k = key(path);
    auto it = nodes.find(k);
    if (it != nodes.end()) {
        if (use != FsUse::Read && !it->second.written) {
            it->second.written = true;
            it->second.order = ++serial;
        }
        return (*at = it->second.where).c_str();
    }
    if (indir(k)) {
        errno = EISDIR;
        return nullptr;
    }
    const bool gone = !disk || hidden.count(k);
    if (use == FsUse::Read || use == FsUse::Update) {
        if (gone) {
            errno = ENOENT;
            return nullptr;
        }
        if (use == FsUse::Read || !keep) return (*at = real(path)).c_str();
        // a file of the disk updated under keep: the update is made on a copy in memory
        const int what = diskkind(real(path));
        if (what != 2) {
            errno = what == 0 ? ENOENT : what == 1 ? EISDIR : EACCES;
            return nullptr;
        }
    } else if (!keep && disk) {
        return (*at = real(path)).c_str();
    }
    // a file is made in memory only where the disk would make one: in a folder that exists,
    // and not over a folder; a device or a pipe in the way is no file to keep in memory
    const int ondisk = gone ? 0 : diskkind(real(path));
    const size_t slash = k.rfind('/');
    const std::string up = slash == std::string::npos ? "" : slash ? k.substr(0, slash) : "/";
    if (ondisk == 1 || ondisk == 3 || kind(up.c_str()) != 1) {
        errno = ondisk == 1 ? EISDIR : ondisk == 3 ? EACCES : ENOENT;
        return nullptr;
    }
    const bool copy = use != FsUse::Write && ondisk == 2;
    Node *n = make(k, copy ? path : nullptr);
    if (!n) return nullptr;
    n->written = true;
    n->order = ++serial;
    return (*at = n->where).c_str();
}

int Fsys::remove(const char *path) {
    const std::string k = key(path);
    auto it = nodes.find(k);
    if (it != nodes.end()) {
        drop(it->second);
        nodes.erase(it);
        // the disk's file of that name, which the one in memory hid, is gone with it
        if (disk && keep && diskkind(real(path)) != 0) hidden.insert(k);
        if (disk && !keep) std::remove(real(path).c_str());
        return 0;
    }
    if (indir(k)) {
        errno = ENOTEMPTY;
        return -1;
    }
    if (!disk || hidden.count(k)) {
        errno = ENOENT;
        return -1;
    }
    if (!keep) return std::remove(real(path).c_str());
    // the disk's file stays; the run no longer sees it
    const int what = diskkind(real(path));
    if (what == 0 || (what == 1 && !emptydir(real(path)))) {
        errno = what == 0 ? ENOENT : ENOTEMPTY;
        return -1;
    }
    hidden.insert(k);
    return 0;
}

const char *fsysroute(const char *path, FsUse use, std::string *at) {
    return fsys->route(path, use, at);
}

// The use a mode of fopen stands for.
static FsUse usage(const char *mode) {
    if (mode[0] == 'w') return FsUse::Write;
    if (mode[0] == 'a') return FsUse::Append;
    return std::strchr(mode, '+') ? FsUse::Update : FsUse::Read;
}

FILE *fsopen(const char *path, const char *mode) {
    std::string at;
    if (!(path = fsroute(path, usage(mode), &at))) return nullptr;
    return std::fopen(path, mode);
}

int fsremove(const char *path) { return fsys ? fsys->remove(path) : std::remove(path); }

FILE *fsscratch() { return fsys ? fsys->scratch() : std::tmpfile(); }

FILE *Fsys::scratch() {
#if defined(__linux__)
    if (keep || !disk) {
        const int fd = memfd_create("kelm", MFD_CLOEXEC);
        if (fd < 0) return nullptr;
        FILE *f = fdopen(fd, "w+");
        if (!f) close(fd);
        return f;
    }
#endif
#if defined(_WIN32)
    return scratchtext();
#else
    return std::tmpfile();
#endif
}

std::string rundir() {
    if (!fsys || fsys->base().empty()) return workdir();
    if (absolute(fsys->base().c_str())) return fsys->base();
    const std::string here = workdir();
    return here.empty() ? here : here + "/" + fsys->base();
}

}  // namespace kelm
