#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace velmora {

// The two halves of a storage pass: what comes in, then what goes out.
enum class BucketPhase { pull, push };

inline constexpr std::array<BucketPhase, 2> allBucketPhases{BucketPhase::pull, BucketPhase::push};

// "pull" or "push".
std::string_view rawValue(BucketPhase phase);
// None for any other text.
std::optional<BucketPhase> bucketPhaseFromRawValue(std::string_view text);

} // namespace velmora
