#pragma once

#include "core/foundation/Timestamp.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace velmora {

// When two recordings count as the same conversation by time and length: a
// file exported from the recorder and the same recording from the cloud.
namespace ImportMatch {

struct Span {
  Timestamp startAt;
  std::uint64_t durationMs = 0;
  bool operator==(const Span&) const = default;
};

// Both last at least this long.
inline constexpr std::uint64_t minimumDurationMs = 60'000;
// Their starts, in whole milliseconds, lie at most this far apart.
inline constexpr std::uint64_t maximumStartDistanceMs = 120'000;
// Their lengths differ by at most this much.
inline constexpr std::uint64_t maximumDurationDifferenceMs = 2'000;

// The index of the span matching `span` with the nearest start; the first
// in the list on equal distance; none when no span matches.
std::optional<std::size_t> closest(const Span& span, const std::vector<Span>& among);

} // namespace ImportMatch

} // namespace velmora
