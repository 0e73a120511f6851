/*
 * Maps host nanoseconds to media nanoseconds through one anchor pair, which each new stretch sets
 * from the audio frame count and a pause drops.
 */
#include "core/record/MediaClock.h"

#include <algorithm>
#include <stdexcept>

namespace velmora {

MediaClock::MediaClock(int sampleRate) : sampleRate_(sampleRate) {
  if (sampleRate <= 0) throw std::invalid_argument("a media clock needs a sample rate above 0");
}

void MediaClock::beginStretch(std::uint64_t hostNanos, std::int64_t frames) {
  constexpr std::uint64_t nanosPerSecond = 1'000'000'000;
  const auto count = static_cast<std::uint64_t>(std::max<std::int64_t>(frames, 0));
  // For example, 72,000 frames at a rate of 48,000 give 1,000,000,000 + 500,000,000 nanoseconds.
  const auto rate = static_cast<std::uint64_t>(sampleRate_);
  // Whole seconds and the remainder apart, so that no frame count overflows.
  const std::uint64_t media = count / rate * nanosPerSecond + count % rate * nanosPerSecond / rate;
  stretch_ = Stretch{hostNanos, media};
}

void MediaClock::pause() { stretch_.reset(); }

std::optional<std::uint64_t> MediaClock::mediaNanos(std::uint64_t hostNanos) const {
  // The order check also keeps the unsigned subtraction below from wrapping.
  if (!stretch_ || hostNanos < stretch_->hostNanos) return std::nullopt;
  return stretch_->mediaNanos + (hostNanos - stretch_->hostNanos);
}

} // namespace velmora
