#pragma once

#include "core/archive/Manifest.h"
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

// Both last at least this long: short recordings are too alike.
inline constexpr std::uint64_t minimumMs = 60'000;
// Their starts, in whole milliseconds, lie at most this far apart.
inline constexpr std::uint64_t startToleranceMs = 120'000;
// Their lengths differ by at most this much.
inline constexpr std::uint64_t lengthToleranceMs = 2'000;

// The span of a recording in the archive.
inline Span span(const Manifest& manifest) { return {manifest.startAt, manifest.durationMs}; }

// Whether the two spans are the same conversation.
bool same(const Span& a, const Span& b);

// The index of the span matching `span` with the nearest start; the first
// in the list on equal distance; none when no span matches.
std::optional<std::size_t> closest(const Span& span, const std::vector<Span>& among);

} // namespace ImportMatch

} // namespace velmora
