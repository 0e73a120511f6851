/*
 * Decides what an update check should do purely from the facts passed in, without reading the
 * clock or the stored state itself. A due check comes before an offer, so a version is offered
 * only from a recent answer.
 */
#include "core/update/UpdatePlanner.h"

#include "core/settings/EnvironmentKey.h"

namespace velmora::UpdatePlanner {

bool enabledByEnvironment(const Environment& environment) {
  // An explicit setting wins, and any value but "1" forbids checks. Without one, a set home
  // variable forbids them.
  if (const auto updates = environmentValue(environment, EnvironmentKey::updates)) return *updates == "1";
  return !environmentValue(environment, EnvironmentKey::home).has_value();
}

UpdatePlan plan(const UpdateFacts& facts, UpdateCheckRequest request) {
  if (!facts.environmentAllows) return UpdatePlan::nothing();
  if (request == UpdateCheckRequest::forced) return UpdatePlan::check();
  if (!facts.automatic) return UpdatePlan::nothing();
  // The coordinator leaves this time alone when a check fails, so a due check stays due.
  const auto& checkedAt = facts.state.checkedAt;
  // A clock that went back makes the last check's time meaningless.
  if (!checkedAt || facts.now < *checkedAt || facts.now >= *checkedAt + checkInterval)
    return UpdatePlan::check();
  const auto version = available(facts.state, facts.running, facts.system);
  if (!version) return UpdatePlan::nothing();
  // With 1.2.0 offered before, 1.3.0 notifies and 1.2.0 does not; nothing offered yet also
  // notifies.
  return UpdatePlan::offer(*version, facts.state.offered != version);
}

std::optional<AppVersion> available(const UpdateState& state, const AppVersion& running,
                                    const SystemVersion& system) {
  if (!state.latest || !(*state.latest > running)) return std::nullopt;
  // An unknown minimum counts as not met, while a system exactly at the minimum qualifies.
  if (!state.latestMinimumSystem || system < *state.latestMinimumSystem) return std::nullopt;
  return state.latest;
}

} // namespace velmora::UpdatePlanner
