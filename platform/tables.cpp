// Memory for the large tables that every line reads at random; the POSIX side (windows.cpp
// has the Windows one).
#include "platform/platform.h"

#if !defined(_WIN32)
#include <cstdint>
#include <cstdlib>
#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace kelm {

// Asks for the pages that suit a table read at random, or in order, over n bytes at p.
static void pages(void *p, size_t n, bool atrandom) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    madvise(p, n, atrandom ? MADV_HUGEPAGE : MADV_NOHUGEPAGE);
#else
    (void)p;
    (void)n;
    (void)atrandom;
#endif
}

void *tablealloc(size_t n, bool atrandom) {
    if (n < largepage) return std::malloc(n ? n : 1);
    // aligned to the large page, so that its pages can be large pages; where the system
    // cannot map them, the memory is plain memory
    const size_t size = (n + largepage - 1) / largepage * largepage;
    void *p = std::aligned_alloc(largepage, size);
    if (p) pages(p, size, atrandom);
    return p;
}

void tablefree(void *p) { std::free(p); }

void *tablereserve(size_t n, bool atrandom) {
#if defined(__linux__) && defined(MAP_NORESERVE)
    // mapped with a large page's room to spare, then cut to the large page at both ends:
    // the pages of the table can then be large pages
    const size_t span = n + largepage;
    void *m = mmap(nullptr, span, PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (m == MAP_FAILED) return nullptr;
    const uintptr_t at = uintptr_t(m), start = (at + largepage - 1) / largepage * largepage;
    if (start > at) munmap(m, start - at);
    if (at + span > start + n) munmap(reinterpret_cast<void *>(start + n), at + span - (start + n));
    pages(reinterpret_cast<void *>(start), n, atrandom);
    return reinterpret_cast<void *>(start);
#else
    (void)n;
    (void)atrandom;
    return nullptr;
#endif
}

void tableunreserve(void *p, size_t n) {
#if defined(__linux__) && defined(MAP_NORESERVE)
    munmap(p, n);
#else
    (void)p;
    (void)n;
#endif
}

}  // namespace kelm
#endif
