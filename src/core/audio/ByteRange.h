#pragma once

#include <cstdint>

namespace velmora {

// A half-open range of byte offsets into a file held in memory.
struct ByteRange {
  std::int64_t start = 0;
  std::int64_t end = 0;

  std::int64_t size() const { return end - start; }
  bool empty() const { return end <= start; }
  bool operator==(const ByteRange&) const = default;
};

} // namespace velmora
