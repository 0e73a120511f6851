#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace velmora {

// What transcribing a selection of recordings again costs.
struct RetranscribeEstimate {
  // Key terms make ElevenLabs charge a fifth more.
  static constexpr double keytermSurcharge = 0.2;
  // Minutes of work on this machine per hour of audio.
  static constexpr double localMinutesPerHour = 4.0;
  // Credits per minute when no live rate is known.
  static constexpr double defaultCreditsPerMinute = 16.7;

  std::int64_t recordings = 0;
  double hours = 0;
  double credits = 0;

  // A rate that is absent, not finite or not above 0 counts as the default.
  RetranscribeEstimate(const std::vector<std::uint64_t>& durationsMs, std::optional<double> creditsPerMinute,
                       bool keyterms);

  // At least one minute; `hours` must be finite.
  static std::int64_t localMinutes(double hours);

  bool operator==(const RetranscribeEstimate&) const = default;
};

} // namespace velmora
