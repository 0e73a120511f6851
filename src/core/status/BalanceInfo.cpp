#include "core/status/BalanceInfo.h"

#include "core/settings/BalanceSnapshot.h"
#include "core/status/LiveBalance.h"

#include <algorithm>
#include <cmath>

namespace velmora {

BalanceInfo BalanceInfo::of(const BalanceSnapshot& stored) {
  return {stored.hours, stored.checkedAt, stored.resetsAt};
}

BalanceInfo BalanceInfo::of(const LiveBalance& live) {
  return {live.balance.hours,
          live.checkedAt,
          live.balance.resetsAt,
          live.balance.tier,
          live.creditsUsed,
          live.creditsLimit,
          true};
}

namespace {

// A later stored reading of the live reading's billing period: the plan and
// the credit limit still hold, and the credits left are the stored hours at
// the period's rate, so that the hours, the bar and the credits agree.
BalanceInfo withPlanOf(BalanceInfo stored, const LiveBalance& live) {
  const auto& balance = live.balance;
  if (!balance.resetsAt || stored.resetsAt != balance.resetsAt) return stored;
  stored.tier = balance.tier;
  if (!live.creditsLimit) return stored;
  const auto limit = *live.creditsLimit;
  const auto left =
      std::clamp(std::round(stored.hours * 60 * balance.creditsPerMinute), 0.0, static_cast<double>(limit));
  stored.creditsUsed = limit - static_cast<std::uint64_t>(left);
  stored.creditsLimit = limit;
  return stored;
}

} // namespace

std::optional<BalanceInfo> BalanceInfo::latest(const std::optional<LiveBalance>& live,
                                               const std::optional<BalanceSnapshot>& stored) {
  if (live && !(stored && stored->checkedAt > live->checkedAt)) return of(*live);
  if (stored) return live ? withPlanOf(of(*stored), *live) : of(*stored);
  return std::nullopt;
}

} // namespace velmora
