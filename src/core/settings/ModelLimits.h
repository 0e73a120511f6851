#pragma once

#include <chrono>
#include <cstdint>

namespace velmora {

// The limits used when a provider is asked for text.
struct ModelLimits {
  std::chrono::seconds generateTimeout;
  std::int64_t cleanupChunkCharacters;

  static const ModelLimits hosted;
  static const ModelLimits onThisMac;

  bool operator==(const ModelLimits&) const = default;
};

inline constexpr ModelLimits ModelLimits::hosted{std::chrono::seconds(300), 6000};
inline constexpr ModelLimits ModelLimits::onThisMac{std::chrono::seconds(1800), 2000};

} // namespace velmora
