#pragma once

#include "core/foundation/Timestamp.h"
#include "core/settings/BalanceSnapshot.h"

#include <optional>
#include <string>
#include <string_view>

namespace velmora {

struct Subscription;
struct Usage;

// Speech-to-text credits spent and minutes transcribed since the period start.
struct UsageTotals {
  double sttCredits = 0;
  double sttMinutes = 0;
  bool operator==(const UsageTotals&) const = default;
};

// An estimate of the hours of audio the account's remaining credits pay
// for: the credits left in the billing period divided by what a minute cost
// in this period, or by a fixed rate when nothing was measured.
struct Balance {
  static constexpr double defaultCreditsPerMinute = 16.7;
  // The product type under which the usage answer lists speech-to-text.
  static constexpr std::string_view sttProduct = "STT";

  std::string tier;
  double hours = 0;
  // Never below 0.
  double remainingCredits = 0;
  double creditsPerMinute = defaultCreditsPerMinute;
  Timestamp periodStart;
  std::optional<Timestamp> resetsAt = std::nullopt;
  // The usage statistics were read.
  bool usageKnown = false;

  // The subscription's next reset, when it lies within the years a Timestamp holds.
  static std::optional<Timestamp> resetsAtOf(const Subscription& subscription);
  // The same clock time one calendar month before the reset (before `now`
  // without one), in UTC, the day clamped to the month's length.
  static Timestamp periodStartFor(const std::optional<Timestamp>& resetsAt, Timestamp now);
  // The positive speech-to-text values of buckets that begin at or after `start`.
  static UsageTotals sumUsage(const Usage& credits, const Usage& minutes, Timestamp start);
  // None when the usage gives no finite rate or finite hours (sums beyond
  // any double): such an answer measures nothing and no figure is made up.
  static std::optional<Balance> estimate(const Subscription& subscription,
                                         const std::optional<UsageTotals>& usage, Timestamp now);

  BalanceSnapshot snapshot(Timestamp checkedAt) const { return {hours, checkedAt, resetsAt}; }

  bool operator==(const Balance&) const = default;
};

} // namespace velmora
