/*
 * Estimates how many hours of speech-to-text the remaining credits will buy. Usage is summed from
 * a period start, such as periodStartFor gives, and the totals become a rate in credits per minute
 * that estimate divides into the credits left. An estimate that cannot be a finite number comes
 * back as none. The current time is always passed in, so the results depend only on the arguments.
 */
#include "core/speech/Balance.h"

#include "core/speech/Subscription.h"
#include "core/speech/Usage.h"

#include <algorithm>
#include <cmath>

namespace velmora {

namespace {

constexpr std::int64_t secondsPerDay = 86'400;

// Rounds down for a positive divisor, where plain division rounds towards zero. One second before
// 1970 must fall on day -1, at second 86,399, and not on day 0.
std::int64_t floorDivide(std::int64_t value, std::int64_t divisor) {
  const auto quotient = value / divisor;
  return (value % divisor < 0) ? quotient - 1 : quotient;
}

double sttSum(const Usage& usage, std::int64_t startMilliseconds) {
  const auto series = usage.usage.find(std::string(Balance::sttProduct));
  if (series == usage.usage.end()) return 0;
  // The shorter length is used so that neither list is read past its end.
  const auto count = std::min(series->second.size(), usage.time.size());
  double sum = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const double value = series->second[i];
    // Skipping values that are not finite or not positive keeps one bad entry from spoiling the
    // sum.
    if (usage.time[i] >= startMilliseconds && std::isfinite(value) && value > 0) sum += value;
  }
  return sum;
}

// The rate the usage measured, the fixed one when it measured nothing
// (no usage, or no credits or no minutes); none when its totals are not
// finite or give no positive, finite rate.
std::optional<double> rateOf(const std::optional<UsageTotals>& usage) {
  if (!usage) return Balance::defaultCreditsPerMinute;
  if (!std::isfinite(usage->sttCredits) || !std::isfinite(usage->sttMinutes)) return std::nullopt;
  if (!(usage->sttCredits > 0) || !(usage->sttMinutes > 0)) return Balance::defaultCreditsPerMinute;
  // 1,200 credits over 60 minutes give 20 per minute. Two finite totals can still overflow to
  // infinity or underflow to zero, hence the check that follows.
  const double rate = usage->sttCredits / usage->sttMinutes;
  if (!std::isfinite(rate) || !(rate > 0)) return std::nullopt;
  return rate;
}

} // namespace

std::optional<Timestamp> Balance::resetsAtOf(const Subscription& subscription) {
  const auto reset = subscription.nextCharacterCountResetUnix;
  // A reset time outside the range of Timestamp is treated as unknown.
  if (!reset || *reset < Timestamp::earliest.seconds() || *reset > Timestamp::latest.seconds())
    return std::nullopt;
  return Timestamp::fromParts(*reset, 0);
}

// Goes back one calendar month from the reset, or from now when there is none, and keeps the time
// of day.
Timestamp Balance::periodStartFor(const std::optional<Timestamp>& resetsAt, Timestamp now) {
  const Timestamp base = resetsAt.value_or(now);
  const std::int64_t days = floorDivide(base.seconds(), secondsPerDay);
  const std::int64_t secondOfDay = base.seconds() - days * secondsPerDay;
  const CivilDate date = civilFromDays(days);

  const std::int64_t year = date.month == 1 ? date.year - 1 : date.year;
  const unsigned month = date.month == 1 ? 12 : date.month - 1;
  // The shorter month limits the day: a reset on 31 March gives 28 February, or the 29th in a leap
  // year.
  const unsigned day = std::min(date.day, daysInMonth(year, month));
  const std::int64_t seconds = daysFromCivil(year, month, day) * secondsPerDay + secondOfDay;
  if (seconds < Timestamp::earliest.seconds()) return base;
  return Timestamp::fromParts(seconds, base.nanoseconds());
}

UsageTotals Balance::sumUsage(const Usage& credits, const Usage& minutes, Timestamp start) {
  return {sttSum(credits, start.milliseconds()), sttSum(minutes, start.milliseconds())};
}

std::optional<Balance> Balance::estimate(const Subscription& subscription,
                                         const std::optional<UsageTotals>& usage, Timestamp now) {
  // Converting before subtracting avoids integer overflow, and a count above the limit leaves zero
  // rather than a negative amount.
  const double remaining = std::max(static_cast<double>(subscription.characterLimit) -
                                        static_cast<double>(subscription.characterCount),
                                    0.0);
  const auto rate = rateOf(usage);
  if (!rate) return std::nullopt;
  // 60,000 credits at 20 per minute last 3,000 minutes, which is 50 hours.
  const double hours = remaining / *rate / 60;
  if (!std::isfinite(hours)) return std::nullopt;
  const auto resetsAt = resetsAtOf(subscription);
  return Balance{subscription.tier, hours, remaining, *rate, periodStartFor(resetsAt, now), resetsAt,
                 usage.has_value()};
}

} // namespace velmora
