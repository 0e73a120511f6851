#pragma once

#include "core/foundation/Timestamp.h"

#include <cstdint>
#include <optional>
#include <string>

namespace velmora {

struct BalanceSnapshot;
struct LiveBalance;

// The transcription balance the status shows: read live, or as the state
// file stored it.
struct BalanceInfo {
  // Hours of audio left.
  double hours = 0;
  Timestamp checkedAt;
  std::optional<Timestamp> resetsAt = std::nullopt;
  std::optional<std::string> tier = std::nullopt;
  std::optional<std::uint64_t> creditsUsed = std::nullopt;
  std::optional<std::uint64_t> creditsLimit = std::nullopt;
  // Made from a live reading rather than the stored balance.
  bool live = false;

  static BalanceInfo of(const BalanceSnapshot& stored);
  static BalanceInfo of(const LiveBalance& live);
  // The live reading unless the stored one was checked strictly later; a
  // later stored one of the live one's billing period keeps its plan and
  // shows its hours as credits too.
  static std::optional<BalanceInfo> latest(const std::optional<LiveBalance>& live,
                                           const std::optional<BalanceSnapshot>& stored);

  bool operator==(const BalanceInfo&) const = default;
};

} // namespace velmora
