// SPDX-License-Identifier: GPL-2.0-or-later
// Memory from the system in large steps: see memory.h.
#include "platform/memory.h"

#include <cstdint>
#include <cstdlib>

#if defined(__GLIBC__)
#include <malloc.h>
#include <sys/mman.h>
#endif

namespace platform {

namespace {

#if defined(__GLIBC__)
// Blocks below this come from the heap, whose freed memory stays with the process.
constexpr std::size_t kHeapBlocks = std::size_t{64} << 20;
bool keeping = false;
#endif

} // namespace

void keepFreedMemory() {
#if defined(__GLIBC__)
    keeping = mallopt(M_MMAP_THRESHOLD, static_cast<int>(kHeapBlocks)) == 1 &&
              mallopt(M_TRIM_THRESHOLD, 256 * 1024 * 1024) == 1;
#endif
}

void prefaultMemory(std::size_t bytes) {
#if defined(__GLIBC__) && defined(MADV_POPULATE_WRITE)
    // A block freed again at once: its pages, in place now, serve the allocations that follow.
    if (!keeping || bytes == 0 || bytes >= kHeapBlocks) return;
    void* block = std::malloc(bytes);
    if (block == nullptr) return;
    constexpr std::uintptr_t kPage = 4096;
    const auto start = reinterpret_cast<std::uintptr_t>(block);
    const std::uintptr_t first = (start + kPage - 1) & ~(kPage - 1);
    const std::uintptr_t end = (start + bytes) & ~(kPage - 1);
    // Only a hint: a kernel without it (before Linux 5.14) faults the pages in one by one.
    if (end > first)
        (void)madvise(reinterpret_cast<void*>(first), end - first, MADV_POPULATE_WRITE);
    std::free(block);
#else
    (void)bytes;
#endif
}

} // namespace platform
