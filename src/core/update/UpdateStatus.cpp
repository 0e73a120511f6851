/*
 * Turns a snapshot of the update check into display texts and into the version that may be
 * downloaded. The summary and the downloadable version share runsHere, which leaves the decision
 * to UpdatePlanner, while the menu title depends on `available` alone.
 */
#include "core/update/UpdateStatus.h"

#include "core/update/UpdatePlanner.h"

namespace velmora {

std::string UpdateStatus::summary(const TimeFormat& time) const {
  // The order of these tests is their priority: a check in flight hides an earlier failure, and a
  // failure hides the last success.
  if (!environmentAllows) return "Not checked in this run of the app";
  if (checking) return "Checking\u2026";
  if (failedAt) return "The last check failed (" + time(*failedAt) + "); it is tried again later";
  if (!checkedAt) return "Not checked yet";
  const auto checked = " (checked " + time(*checkedAt) + ")";
  if (const auto version = runsHere()) return "Version " + version->description() + " is available" + checked;
  // The system version is that of the C library.
  if (latest && *latest > running && latestMinimumSystem)
    return "Version " + latest->description() + " needs glibc " + latestMinimumSystem->description() +
           " or later" + checked;
  return "Up to date" + checked;
}

std::optional<AppVersion> UpdateStatus::downloadable() const {
  if (!hasDownloadPage) return std::nullopt;
  return runsHere();
}

std::optional<AppVersion> UpdateStatus::runsHere() const {
  if (!environmentAllows) return std::nullopt;
  return UpdatePlanner::available(UpdateState{.latest = latest, .latestMinimumSystem = latestMinimumSystem},
                                  running, system);
}

std::optional<std::string> UpdateStatus::menuTitle() const {
  if (!available) return std::nullopt;
  return "Version " + available->description() + " is available\u2026";
}

} // namespace velmora
