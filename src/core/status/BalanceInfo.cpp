#include "core/status/BalanceInfo.h"

#include "core/settings/BalanceSnapshot.h"
#include "core/status/LiveBalance.h"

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

std::optional<BalanceInfo> BalanceInfo::latest(const std::optional<LiveBalance>& live,
                                               const std::optional<BalanceSnapshot>& stored) {
  if (live && !(stored && stored->checkedAt > live->checkedAt)) return of(*live);
  if (stored) return of(*stored);
  return std::nullopt;
}

} // namespace velmora
