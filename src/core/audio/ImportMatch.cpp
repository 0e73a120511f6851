/*
 * Matches recordings by start and length: same applies the limits, and closest uses it as a filter
 * before ranking the remaining spans by the distance of their starts.
 */
#include "core/audio/ImportMatch.h"

namespace velmora::ImportMatch {

namespace {

// Whole milliseconds, rounded down, so that instants a nanosecond apart in
// the same millisecond are not told apart.
std::int64_t wholeMilliseconds(Timestamp instant) {
  return instant.seconds() * 1000 + instant.nanoseconds() / 1'000'000;
}

std::uint64_t startDistance(const Span& a, const Span& b) {
  const auto difference = wholeMilliseconds(a.startAt) - wholeMilliseconds(b.startAt);
  return difference < 0 ? static_cast<std::uint64_t>(-difference) : static_cast<std::uint64_t>(difference);
}

std::uint64_t durationDifference(const Span& a, const Span& b) {
  // The smaller is taken from the larger because an unsigned difference below zero would wrap to a
  // huge number.
  return a.durationMs > b.durationMs ? a.durationMs - b.durationMs : b.durationMs - a.durationMs;
}

} // namespace

bool same(const Span& a, const Span& b) {
  return a.durationMs >= minimumMs && b.durationMs >= minimumMs && startDistance(a, b) <= startToleranceMs &&
         durationDifference(a, b) <= lengthToleranceMs;
}

std::optional<std::size_t> closest(const Span& span, const std::vector<Span>& among) {
  std::optional<std::size_t> best;
  for (std::size_t index = 0; index < among.size(); ++index) {
    if (!same(span, among[index])) continue;
    // The strict comparison keeps the earlier span on a tie: matching distances of 500, 300 and
    // 300 ms give index 1.
    if (!best || startDistance(span, among[index]) < startDistance(span, among[*best])) best = index;
  }
  return best;
}

} // namespace velmora::ImportMatch
