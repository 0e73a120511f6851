/*
 * Translates phases to names and back by position, so the enumeration, allJobPhases and the table
 * of names must keep one order.
 */
#include "core/foundation/JobPhase.h"

#include <algorithm>

namespace velmora {

namespace {
// In the order of the enumeration.
constexpr std::array<std::string_view, allJobPhases.size()> names{
    "downloading",        "transcribing",     "cleaningUp",           "summarising", "namingFolders",
    "pullingFromStorage", "pushingToStorage", "importingFromStorage", "importing"};
} // namespace

std::string_view jobPhaseName(JobPhase phase) { return names[static_cast<std::size_t>(phase)]; }

std::optional<JobPhase> jobPhaseFromName(std::string_view name) {
  auto found = std::find(names.begin(), names.end(), name);
  if (found == names.end()) return std::nullopt;
  // "transcribing" is found at index 1, which picks allJobPhases[1].
  return allJobPhases[static_cast<std::size_t>(found - names.begin())];
}

} // namespace velmora
