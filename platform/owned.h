// Handles and buffers that the state record owns: each is released by its own one way, when
// the run closes it, when another takes its place, and when the record is reset or goes, so
// that a run that ends anywhere (a fatal end, memory run out) leaves nothing open.
#pragma once

#include "platform/platform.h"

#include <cstdio>
#include <cstdlib>

namespace kelm {

// What a handle of type T holds when it holds nothing, and how it is released (the result of
// the release: fclose's, or 0).
struct StreamClose {
    static constexpr FILE *none = nullptr;
    static int release(FILE *f) { return std::fclose(f); }
};
// An output written over in place: cut behind its last byte, then closed (closeout).
struct OutputClose {
    static constexpr FILE *none = nullptr;
    static int release(FILE *f) { return closeout(f); }
};
struct RawClose {
    static constexpr int none = -1;
    static int release(int fd) {
        rawclose(fd);
        return 0;
    }
};
struct BlockFree {
    static constexpr char *none = nullptr;
    static int release(char *p) {
        std::free(p);
        return 0;
    }
};

// A handle read and written as the T it holds; the one that it held before is released when
// another is put in its place.
template <class T, class How> class Owned {
  public:
    Owned() = default;
    explicit Owned(T v) : h(v) {}
    Owned(const Owned &) = delete;
    Owned &operator=(const Owned &) = delete;
    ~Owned() { close(); }
    operator T() const { return h; }
    Owned &operator=(T v) {
        if (v != h) close();
        h = v;
        return *this;
    }
    // Gives the handle up without releasing it.
    T release() {
        T v = h;
        h = How::none;
        return v;
    }
    // Releases the handle; what the release returned, 0 when none was held.
    int close() { return h == How::none ? 0 : How::release(release()); }

  private:
    T h = How::none;
};

using Stream = Owned<FILE *, StreamClose>;     // a stream read or updated
using OutStream = Owned<FILE *, OutputClose>;  // an output written over in place
using RawFile = Owned<int, RawClose>;          // a descriptor written without a buffer
using Block = Owned<char *, BlockFree>;        // memory from malloc or calloc

// The listing stream: the listing file, which the record owns once it is given with own, or a
// stream it only uses (the console's output); close ends either, as the run's end does.
class ListStream {
  public:
    ListStream() = default;
    ListStream(const ListStream &) = delete;
    ListStream &operator=(const ListStream &) = delete;
    ~ListStream() {
        if (owned) close();
    }
    operator FILE *() const { return f; }
    // A stream used, not owned: the record never closes it by itself.
    ListStream &operator=(FILE *g) {
        if (owned && g != f) close();
        f = g;
        owned = false;
        return *this;
    }
    // The listing file, from now on the record's.
    void own(FILE *g) {
        *this = g;
        owned = g != nullptr;
    }
    // Cuts and closes the stream held; what closeout returned, 0 when none was held.
    int close() {
        FILE *g = f;
        f = nullptr;
        owned = false;
        return g ? closeout(g) : 0;
    }

  private:
    FILE *f = nullptr;
    bool owned = false;
};

}  // namespace kelm
