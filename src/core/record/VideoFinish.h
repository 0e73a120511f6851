#pragma once

#include <cstdint>
#include <optional>

namespace velmora {

// What becomes of a recording's video when the recording is finished.
struct VideoFinish {
  enum class Kind { keep, drop };

  Kind kind = Kind::drop;
  // The written movie's length, when known; only for `keep`.
  std::optional<std::uint64_t> durationMs;

  static VideoFinish keep(std::optional<std::uint64_t> durationMs = std::nullopt) { return {Kind::keep, durationMs}; }
  static VideoFinish drop() { return {Kind::drop, std::nullopt}; }

  bool operator==(const VideoFinish&) const = default;
};

} // namespace velmora
