#include "api/memory_release.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib> // defines __GLIBC__ with the C library

#if defined(__GLIBC__)
#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>
#endif

namespace murel {

namespace {

#if defined(__GLIBC__)
constexpr std::uintptr_t hugePage = std::uintptr_t(2) << 20;
// The part of the heap that asked for huge pages, empty when none did.
char *hintedFrom = nullptr;
char *hintedTo = nullptr;
#endif

} // namespace

void prepareHeapForLoads()
{
#if defined(__GLIBC__) && defined(MADV_HUGEPAGE)
    mallopt(M_ARENA_MAX, 1);
    mallopt(M_MMAP_THRESHOLD, 32 << 20);
    // Kept above the reserve, so that freeing never trims the room just reserved; the load's end trims.
    mallopt(M_TRIM_THRESHOLD, 128 << 20);
    mallopt(M_TOP_PAD, 64 << 20);

    // One allocation larger than what is left grows the heap by the reserve.
    // (Through a volatile pointer: a compiler may drop an allocation that is freed unused.)
    char *before = static_cast<char *>(sbrk(0));
    void *volatile grow = std::malloc(1 << 20);
    char *after = static_cast<char *>(sbrk(0));
    std::free(grow);
    if (before == reinterpret_cast<char *>(-1) || after == reinterpret_cast<char *>(-1) || after <= before)
        return;
    char *from = reinterpret_cast<char *>((reinterpret_cast<std::uintptr_t>(before) + hugePage - 1) & ~(hugePage - 1));
    if (from >= after)
        return;
    if (madvise(from, size_t(after - from), MADV_HUGEPAGE) == 0) {
        hintedFrom = from;
        hintedTo = after;
    }
#endif
}

void releaseFreedMemory()
{
#if defined(__GLIBC__)
#if defined(MADV_NOHUGEPAGE)
    if (hintedFrom) {
        // Only the part still mapped: the heap may have shrunk since.
        char *end = static_cast<char *>(sbrk(0));
        if (end != reinterpret_cast<char *>(-1) && end > hintedFrom)
            madvise(hintedFrom, size_t(std::min(end, hintedTo) - hintedFrom), MADV_NOHUGEPAGE);
        hintedFrom = hintedTo = nullptr;
    }
#endif
    malloc_trim(0);
#endif
}

} // namespace murel
