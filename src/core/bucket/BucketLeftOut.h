#pragma once

#include <string_view>

// Why a storage pass leaves a recording out of the storage until the user
// acts. A run keeps only its failures' texts, so these begin those texts and
// tell such a failure from one the next sync may mend by itself.
namespace velmora::BucketLeftOut {

inline constexpr std::string_view unsafeID = "the recording ID cannot be a key in the storage";
inline constexpr std::string_view editedAudio =
    "the audio file was replaced and cannot be taken into the recording's manifest";

// Whether a failure with this text leaves its recording out until the user acts.
bool untilTheUserActs(std::string_view error);

} // namespace velmora::BucketLeftOut
