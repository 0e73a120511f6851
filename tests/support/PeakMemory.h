#pragma once

#include <cstddef>

namespace velmora::test {

// How far the process's resident memory rose above what it was at
// construction. Resets the kernel's high-water mark, so the process must
// do nothing else meanwhile (each test runs in a process of its own).
class PeakMemory {
public:
  PeakMemory();
  std::size_t growth() const;

private:
  std::size_t start_;
};

} // namespace velmora::test
