#include "app/services/ProcessHeap.h"

#include <malloc.h>
#include <sys/mman.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cstdint>
#include <cstdlib>

namespace velmora {

namespace {

// The C library's own margin above the heap's top (M_TOP_PAD).
constexpr int ordinaryGrowth = 128 * 1024;

// The part of the heap advised for huge pages at the launch; set before
// `prepared`.
std::uintptr_t launchFirst = 0;
std::uintptr_t launchEnd = 0;
std::atomic<bool> prepared = false;

std::uintptr_t heapEnd() { return reinterpret_cast<std::uintptr_t>(::sbrk(0)); }

// Allocates blocks small enough for the heap until the heap has grown, then
// frees them: the heap has taken its next step. Gives the end before the step.
std::uintptr_t growHeapOnce() {
  constexpr std::size_t blockBytes = 64 * 1024;
  // Where the allocator takes no memory from the heap's break (another
  // allocator, or the break cannot move), this gives up after a few.
  std::array<void*, 64> blocks{};
  const auto before = heapEnd();
  std::size_t taken = 0;
  while (taken < blocks.size() && heapEnd() == before) blocks[taken++] = std::malloc(blockBytes);
  for (std::size_t index = 0; index < taken; ++index) std::free(blocks[index]);
  return before;
}

} // namespace

void ProcessHeap::prepareForLaunch() {
  // Threads then allocate from the one heap that grows in large steps; other
  // heaps grow a page at a time.
  ::mallopt(M_ARENA_MAX, 1);
  ::mallopt(M_TOP_PAD, static_cast<int>(launchGrowth));
  const auto before = growHeapOnce();
  const auto after = heapEnd();
  // Only advice: where the kernel has no huge pages the heap stays as it is.
  if (after > before && ::madvise(reinterpret_cast<void*>(before), after - before, MADV_HUGEPAGE) == 0) {
    launchFirst = before;
    launchEnd = after;
  }
  prepared = true;
}

void ProcessHeap::releaseFreed() {
  if (prepared.exchange(false)) {
    ::mallopt(M_TOP_PAD, ordinaryGrowth);
    // Otherwise the kernel fills the huge pages that the freed memory leaves
    // in part again, and the memory given back below returns.
    if (launchEnd > launchFirst)
      ::madvise(reinterpret_cast<void*>(launchFirst), launchEnd - launchFirst, MADV_NOHUGEPAGE);
  }
  ::malloc_trim(0);
}

} // namespace velmora
