#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace velmora {

// The audio input of a recording's movie: what the audio pipeline hands to
// the movie writer.
class MovieAudio {
public:
  virtual ~MovieAudio() = default;

  // Mono 48 kHz samples whose first sample is frame `position` of the
  // recording's audio; `stretchBegins`, the host time in nanoseconds
  // (CLOCK_MONOTONIC) at which a new stretch begins, comes with the first
  // block after a start, a resume or a change of device.
  virtual void appendAudio(std::span<const float> samples, std::int64_t position,
                           std::optional<std::uint64_t> stretchBegins) = 0;
  // Ends the current stretch: the movie's clock stops until the next one.
  virtual void pause() = 0;
};

} // namespace velmora
