#pragma once

#include "core/foundation/Timestamp.h"
#include "core/status/Warning.h"

#include <chrono>
#include <string_view>
#include <vector>

namespace velmora {

struct Settings;
struct Snapshot;

// How long the storage may go without a successful pass before it is
// reported unreachable.
inline constexpr std::chrono::hours storageUnreachableAfter{24};

// Everything the user should know about or fix, from one snapshot and the
// settings in force, in a fixed order. Whether transcription and refinement
// are on is taken from the settings. Times in the texts are written in
// `timeZone`. Pure: reads nothing but its arguments.
std::vector<Warning> warnings(const Snapshot& snapshot, const Settings& settings, Timestamp now,
                              std::string_view timeZone);

} // namespace velmora
