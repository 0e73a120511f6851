#pragma once

#include <cstdint>
#include <optional>

namespace velmora {

// Maps host time to the movie's media time across pauses: each stretch after
// a start or a resume begins at the media time of the audio already
// written, so video frames taken afterwards line up with the audio.
class MediaClock {
public:
  struct Stretch {
    std::uint64_t hostNanos = 0;
    // The media time that belongs to `hostNanos`.
    std::uint64_t mediaNanos = 0;

    bool operator==(const Stretch&) const = default;
  };

  // `sampleRate`, the frames per second of the audio that drives the clock,
  // must be above 0; throws std::invalid_argument otherwise.
  explicit MediaClock(int sampleRate);

  int sampleRate() const { return sampleRate_; }
  // Absent before the first stretch and while paused.
  const std::optional<Stretch>& stretch() const { return stretch_; }

  // A stretch from this host time, at the media time of `frames` audio
  // frames (a negative count counts as 0).
  void beginStretch(std::uint64_t hostNanos, std::int64_t frames);
  void pause();
  // Absent without a stretch or before its start.
  std::optional<std::uint64_t> mediaNanos(std::uint64_t hostNanos) const;

  bool operator==(const MediaClock&) const = default;

private:
  int sampleRate_;
  std::optional<Stretch> stretch_;
};

} // namespace velmora
