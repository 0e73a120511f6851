#pragma once

#include "core/foundation/Timestamp.h"
#include "core/update/AppVersion.h"
#include "core/update/SystemVersion.h"

#include <functional>
#include <optional>
#include <string>

namespace velmora {

// What every view of the update check shows, and the texts made from it.
struct UpdateStatus {
  // Update checks may run in this process.
  bool environmentAllows = true;
  AppVersion running;
  SystemVersion system;
  // A check was in flight when the status was made.
  bool checking = false;
  // From "update.json".
  std::optional<Timestamp> checkedAt = std::nullopt;
  std::optional<Timestamp> failedAt = std::nullopt;
  std::optional<AppVersion> latest = std::nullopt;
  std::optional<SystemVersion> latestMinimumSystem = std::nullopt;
  // The version to offer; only with automatic checks on.
  std::optional<AppVersion> available = std::nullopt;
  // When the status was made; texts write times relative to it.
  Timestamp now;
  // A page to download new versions from is known; without one no version
  // is offered, for there would be nothing to open.
  bool hasDownloadPage = true;

  // Turns a time into display text; supplied by the caller.
  using TimeFormat = std::function<std::string(const Timestamp&)>;

  // The one-line status of the settings pane, such as "Up to date (checked
  // today 09:12)". `time` is called at most once.
  std::string summary(const TimeFormat& time) const;
  // A newer version that runs on this system, whatever the automatic
  // switch, while there is a page to download it from.
  std::optional<AppVersion> downloadable() const;
  // "Version V is available…" while `available` holds V.
  std::optional<std::string> menuTitle() const;

  bool operator==(const UpdateStatus&) const = default;

private:
  // A newer version that runs on this system.
  std::optional<AppVersion> runsHere() const;
};

} // namespace velmora
