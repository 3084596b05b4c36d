// Memory for the large tables that every line reads at random; the POSIX side (windows.cpp
// has the Windows one).
#include "platform/platform.h"

#if !defined(_WIN32)
#include <cstdlib>
#if defined(__linux__)
#include <sys/mman.h>
#endif

namespace kelm {

namespace {
constexpr size_t large = size_t(2) << 20;  // the size of a large page on common systems
}

void *tablealloc(size_t n) {
    if (n < large) return std::malloc(n ? n : 1);
    // Aligned to the large page and asked to be mapped with such pages: a lookup then
    // misses at most the data cache, not the address translation as well, which matters
    // most under a virtual machine. Where the system cannot, the memory is plain memory.
    const size_t size = (n + large - 1) / large * large;
    void *p = std::aligned_alloc(large, size);
#if defined(__linux__) && defined(MADV_HUGEPAGE)
    if (p) madvise(p, size, MADV_HUGEPAGE);
#endif
    return p;
}

void tablefree(void *p) { std::free(p); }

}  // namespace kelm
#endif
