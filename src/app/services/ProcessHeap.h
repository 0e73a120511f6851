#pragma once

#include <cstddef>

namespace velmora {

// The process's heap, tuned for the launch. A launch with a large archive
// builds tens of megabytes of small objects (the archive's scan, the
// window's items) on several threads, and on a virtual machine each first
// touch of a 4 kB page costs microseconds: a sixth of such a launch went
// to page faults and to growing each thread's heap a page at a time. So all
// threads share one heap, which grows at the launch in one large step that
// the kernel may back with huge pages. Once the launch is done, the heap
// asks for huge pages no more, gives back what was freed and grows in
// ordinary steps again: an application left alone holds no more memory than
// without the tuning.
class ProcessHeap {
public:
  // The step the heap grows by during the launch.
  static constexpr std::size_t launchGrowth = std::size_t{64} << 20;

  // Call first in main, before any other thread starts.
  static void prepareForLaunch();
  // Gives the memory freed so far back to the system; after the launch, the
  // heap keeps no more than an ordinary margin and no huge pages are filled.
  static void releaseFreed();
};

} // namespace velmora
