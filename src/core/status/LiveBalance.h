#pragma once

#include "core/foundation/Timestamp.h"
#include "core/speech/Balance.h"

#include <cstdint>
#include <optional>

namespace velmora {

struct Subscription;

// The transcription balance as last read from the speech service, which only
// the application holds.
struct LiveBalance {
  Balance balance;
  Timestamp checkedAt;
  std::optional<std::uint64_t> creditsUsed = std::nullopt;
  std::optional<std::uint64_t> creditsLimit = std::nullopt;

  // The credits from the subscription's character count and limit.
  static LiveBalance of(const Balance& balance, const Subscription& subscription, Timestamp checkedAt);

  bool operator==(const LiveBalance&) const = default;
};

} // namespace velmora
