#pragma once

#include <cstdint>
#include <optional>

namespace velmora {

// What to do with a recording's video when the recording ends.
class VideoFinish {
public:
  // Keep the video; `durationMs` is the length of the written movie when known.
  static VideoFinish keep(std::optional<std::uint64_t> durationMs = std::nullopt) {
    return VideoFinish(true, durationMs);
  }
  // Remove the video.
  static VideoFinish drop() { return VideoFinish(false, std::nullopt); }

  bool keeps() const { return keeps_; }
  // The movie's length that `keep` carries; none for `drop`.
  std::optional<std::uint64_t> durationMs() const { return durationMs_; }

  bool operator==(const VideoFinish&) const = default;

private:
  VideoFinish(bool keeps, std::optional<std::uint64_t> durationMs) : keeps_(keeps), durationMs_(durationMs) {}

  bool keeps_;
  std::optional<std::uint64_t> durationMs_;
};

} // namespace velmora
