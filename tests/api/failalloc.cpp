// Runs under an allocation that fails: the Nth allocation of a whole call of the library is
// refused, for every N until a call needs fewer, and after each call no descriptor, stream,
// file in memory or allocation of the run is left. Its own program, since it replaces the
// global operator new; under the sanitizer build the leak check sees the buffers as well.
#include "api.h"

#include <atomic>
#include <dirent.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <new>

using namespace kelm;

namespace {
std::atomic<long> countdown{-1};  // the allocations still granted; -1 grants every one
std::atomic<long> live{0};        // the allocations not yet given back
}  // namespace

static void *take(size_t n) {
    long left = countdown.load();
    if (left >= 0) {
        countdown = left - 1;
        if (left == 0) throw std::bad_alloc();
    }
    void *p = std::malloc(n ? n : 1);
    if (!p) throw std::bad_alloc();
    live++;
    return p;
}

static void give(void *p) {
    if (!p) return;
    live--;
    std::free(p);
}

// The C library's blocks are counted too (the streams, the macro buffer), where the program
// may stand in front of the C library's allocator; under the address sanitizer, which stands
// there itself, its leak check counts them instead.
#if defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__) && !defined(__has_feature)
#define KELM_COUNT_MALLOC 1
#elif defined(__GLIBC__) && defined(__has_feature)
#if !__has_feature(address_sanitizer)
#define KELM_COUNT_MALLOC 1
#endif
#endif
#if defined(KELM_COUNT_MALLOC)
namespace {
std::atomic<long> blocks{0};  // the C library's blocks not yet given back
}  // namespace
extern "C" {
void *__libc_malloc(size_t);
void *__libc_calloc(size_t, size_t);
void *__libc_realloc(void *, size_t);
void __libc_free(void *);
void *malloc(size_t n) {
    void *p = __libc_malloc(n);
    if (p) blocks++;
    return p;
}
void *calloc(size_t n, size_t m) {
    void *p = __libc_calloc(n, m);
    if (p) blocks++;
    return p;
}
void *realloc(void *old, size_t n) {
    void *p = __libc_realloc(old, n);
    if (!old && p) blocks++;
    if (old && !n && !p) blocks--;
    return p;
}
void free(void *p) {
    if (p) blocks--;
    __libc_free(p);
}
}
#endif

static long cblocks() {
#if defined(KELM_COUNT_MALLOC)
    return blocks;
#else
    return 0;
#endif
}

void *operator new(size_t n) { return take(n); }
void *operator new[](size_t n) { return take(n); }
void operator delete(void *p) noexcept { give(p); }
void operator delete[](void *p) noexcept { give(p); }
void operator delete(void *p, size_t) noexcept { give(p); }
void operator delete[](void *p, size_t) noexcept { give(p); }

namespace {

// The descriptors open in the process.
int descriptors() {
    int n = 0;
    if (DIR *d = opendir("/proc/self/fd")) {
        while (dirent *e = readdir(d))
            n += e->d_name[0] != '.';
        closedir(d);
    }
    return n - 1;  // the directory's own
}

const char source[] = "M MACRO\n DB ?1\n ENDM\n INCLUDE INC.ASM\n BINCLUDE D.BIN\n M 3\n"
                      "L: LDI L\n END L\n";

// Each N from the first allocation on, until a call completes with allocations to spare.
void everyfailure(kelm::Request q, const std::string &folder) {
    setenv("SOURCE_DATE_EPOCH", "0", 1);
    setenv("PATH", "", 1);
    { kelm::assemble(q); }  // what the C++ library sets up once is set up
    const int fds = descriptors();
    const long held = live, cheld = cblocks();
    bool done = false;
    long n = 0;
    // FAILN=n starts at the nth, to look into one failure under a debugger
    if (const char *from = std::getenv("FAILN")) n = std::atol(from);
    for (; !done && n < 200000; n++) {
        int status;
        countdown = n;
        {
            const kelm::Result r = kelm::assemble(q);
            status = r.status;
        }
        done = countdown >= 0;
        countdown = -1;
        EXPECT_TRUE(status == 0 || status == 6 || status == 7)
            << "allocation " << n << ": " << status;
        ASSERT_EQ(descriptors(), fds) << "allocation " << n << " left a descriptor open";
        ASSERT_EQ(live.load(), held) << "allocation " << n << " left memory held";
        ASSERT_EQ(cblocks(), cheld) << "allocation " << n << " left a C library block held";
        if (!folder.empty()) {
            // nothing but the outputs of a whole run, or none: no object file left behind
            EXPECT_FALSE(std::filesystem::exists(folder + "/PROG.OBJ") && status == 0);
        }
    }
    EXPECT_TRUE(done);
    EXPECT_GT(n, 50);
}

const Tree files = {
    {"PROG.ASM",  source                           },
    {"INC.ASM",   " DB 1\n END\n"                  },
    {"D.BIN",     "xy"                             },
    {"INTER.PRO", "LDI 12 03 02 \nHALT 00 01 00 \n"}
};

}  // namespace

TEST(failalloc, memory_runs_leave_nothing_open) {
    kelm::Request q;
    q.args = {"-L", "-M", "deps.mk", "prog"};
    q.files.disk = false;
    q.files.keep = true;
    q.files.memory.assign(files.begin(), files.end());
    everyfailure(q, "");
}

TEST(failalloc, disk_runs_leave_nothing_open) {
    Temp t;
    for (const auto &f : files) {
        std::FILE *o = std::fopen((t.dir + "/" + f.first).c_str(), "wb");
        ASSERT_NE(o, nullptr);
        std::fwrite(f.second.data(), 1, f.second.size(), o);
        std::fclose(o);
    }
    kelm::Request q;
    q.args = {"-L", "-M", "deps.mk", "prog"};
    q.files.folder = t.dir;
    everyfailure(q, t.dir);
}
