#pragma once

#include "core/status/RecordingRow.h"

#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace velmora {

// The texts of the dialog before recordings move to the Trash.
namespace DeleteConfirmation {

std::string title(std::int64_t count);
// Whether any selected recording with a row came from the Plaud cloud.
bool fromPlaud(const std::set<std::string>& ids, const std::vector<RecordingRow>& rows);
std::string message(std::int64_t count, bool fromPlaud);

} // namespace DeleteConfirmation

} // namespace velmora
