#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace velmora {

// The phases a pass reports. The name of each phase is its raw value.
enum class JobPhase {
  downloading,
  transcribing,
  cleaningUp,
  summarising,
  namingFolders,
  pullingFromStorage,
  pushingToStorage,
  importingFromStorage,
  importing,
};

inline constexpr std::array<JobPhase, 9> allJobPhases{
    JobPhase::downloading,      JobPhase::transcribing,         JobPhase::cleaningUp,
    JobPhase::summarising,      JobPhase::namingFolders,        JobPhase::pullingFromStorage,
    JobPhase::pushingToStorage, JobPhase::importingFromStorage, JobPhase::importing};

std::string_view jobPhaseName(JobPhase phase);
// The phase of exactly this name (letter case included); none for any other text.
std::optional<JobPhase> jobPhaseFromName(std::string_view name);

} // namespace velmora
