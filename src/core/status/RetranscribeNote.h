#pragma once

#include "core/status/RecordingRow.h"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

// The note shown after recordings were transcribed again.
namespace velmora::RetranscribeNote {

inline constexpr std::string_view cancelled = "Cancelled; the recordings not finished were not transcribed.";

// What became of the recordings asked for, from the rows of the list loaded
// afterwards: failed ones, ones no longer listed and ones still queued, in
// that order, one sentence each; none when all were transcribed. An ID
// listed twice counts twice; of two rows with one ID the first counts.
std::optional<std::string> of(const std::vector<std::string>& ids, const std::vector<RecordingRow>& rows);

} // namespace velmora::RetranscribeNote
