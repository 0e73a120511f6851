#pragma once

#include "core/foundation/Timestamp.h"
#include "core/settings/Environment.h"
#include "core/update/AppVersion.h"
#include "core/update/SystemVersion.h"
#include "core/update/UpdateCheckRequest.h"
#include "core/update/UpdateState.h"

#include <chrono>
#include <optional>

namespace velmora {

// Everything the planner decides on.
struct UpdateFacts {
  // UpdatePlanner::enabledByEnvironment for this process.
  bool environmentAllows = true;
  // The settings switch for automatic checks.
  bool automatic = true;
  AppVersion running;
  SystemVersion system;
  UpdateState state;
  Timestamp now;

  bool operator==(const UpdateFacts&) const = default;
};

// What to do now: ask the server, offer a version already known, or nothing.
struct UpdatePlan {
  enum class Kind { offer, nothing, check };

  Kind kind = Kind::nothing;
  // The version to offer (only for `offer`).
  AppVersion version;
  // The user has not been told of `version` yet.
  bool notify = false;

  static UpdatePlan offer(AppVersion version, bool notify) { return {Kind::offer, version, notify}; }
  static UpdatePlan nothing() { return {}; }
  static UpdatePlan check() { return {Kind::check, {}, false}; }

  bool operator==(const UpdatePlan&) const = default;
};

// Every rule on when the update server is asked and what is offered. Pure:
// it reads only the facts handed to it.
namespace UpdatePlanner {

// The least time between two automatic checks after a successful one.
inline constexpr std::chrono::seconds checkInterval{86400};
// How often the application asks for an automatic check.
inline constexpr std::chrono::seconds tickInterval{3600};

// Whether update checks may run in this process at all. VELMORA_UPDATES "1"
// allows and any other non-empty value forbids; otherwise a process on a
// folder of its own (VELMORA_HOME not empty) does not check.
bool enabledByEnvironment(const Environment& environment);

UpdatePlan plan(const UpdateFacts& facts, UpdateCheckRequest request);

// The newest known version when it is newer than the running one and runs
// on this system; none otherwise.
std::optional<AppVersion> available(const UpdateState& state, const AppVersion& running,
                                    const SystemVersion& system);

} // namespace UpdatePlanner

} // namespace velmora
