#pragma once

#include <algorithm>
#include <cstdint>

namespace velmora {

// The progress of a model download.
struct SpeechModelDownload {
  // Bytes of listed files present or fetched so far, the file in transfer included.
  std::uint64_t done = 0;
  // The listed size of all the model's files.
  std::uint64_t total = 0;

  // 0 without a total; never above 1.
  double fraction() const {
    return total == 0 ? 0.0 : std::min(static_cast<double>(done) / static_cast<double>(total), 1.0);
  }

  bool operator==(const SpeechModelDownload&) const = default;
};

} // namespace velmora
