/*
 * Adds up the audio lengths once and derives both hours and credits from that total; the time on
 * this machine is worked out separately from the hours.
 */
#include "core/status/RetranscribeEstimate.h"

#include <algorithm>
#include <cmath>

namespace velmora {

RetranscribeEstimate::RetranscribeEstimate(const std::vector<std::uint64_t>& durationsMs,
                                           std::optional<double> creditsPerMinute, bool keyterms) {
  double minutes = 0;
  for (const auto duration : durationsMs) minutes += static_cast<double>(duration) / 60000.0;
  const double rate = creditsPerMinute && std::isfinite(*creditsPerMinute) && *creditsPerMinute > 0
                          ? *creditsPerMinute
                          : defaultCreditsPerMinute;
  recordings = static_cast<std::int64_t>(durationsMs.size());
  hours = minutes / 60;
  // 90 minutes at the default rate with key terms: 90 × 16.7 × 1.2 = 1803.6 credits.
  credits = minutes * rate * (keyterms ? 1 + keytermSurcharge : 1);
}

std::int64_t RetranscribeEstimate::localMinutes(double hours) {
  return std::max<std::int64_t>(1, static_cast<std::int64_t>(std::ceil(hours * localMinutesPerHour)));
}

} // namespace velmora
