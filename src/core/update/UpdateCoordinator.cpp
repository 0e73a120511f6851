#include "core/update/UpdateCoordinator.h"

#include "core/foundation/Log.h"
#include "core/update/UpdateClient.h"

namespace velmora {

UpdateCoordinator::UpdateCoordinator(Dependencies dependencies) : dependencies_(std::move(dependencies)) {}

UpdateStatus UpdateCoordinator::status(bool automatic) {
  return executor_.run([&] { return status(dependencies_.store.load(), automatic); });
}

UpdateReport UpdateCoordinator::check(bool automatic, UpdateCheckRequest request) {
  auto start = executor_.run([&] { return begin(automatic, request); });
  if (auto* answer = std::get_if<UpdateReport>(&start)) return *answer;
  if (auto* joined = std::get_if<std::shared_future<UpdateReport>>(&start)) return joined->get();
  auto& own = std::get<Fetch>(start);
  try {
    const auto outcome = fetch();
    return executor_.run([&] {
      auto report = finish(automatic, own.loaded, outcome);
      own.report.set_value(report);
      return report;
    });
  } catch (...) {
    // Only running out of memory gets here: free the slot for later checks
    // and let whoever joined fail the same way.
    const auto failure = std::current_exception();
    executor_.run([&] {
      if (!inFlight_) return;
      inFlight_.reset();
      own.report.set_exception(failure);
    });
    throw;
  }
}

// A run that fetches nothing is decided and finished within this one
// operation, so no other call can join it: a forced check that comes while
// an automatic one is being decided runs next, and makes its own fetch.
UpdateCoordinator::Start UpdateCoordinator::begin(bool automatic, UpdateCheckRequest request) {
  const bool forced = request == UpdateCheckRequest::forced;
  if (!dependencies_.environmentAllows) return UpdateReport{status(dependencies_.store.load(), automatic)};
  if (inFlight_) {
    if (!forced) return UpdateReport{status(dependencies_.store.load(), automatic)};
    seen_ = true;
    return *inFlight_;
  }
  seen_ = forced;
  auto loaded = dependencies_.store.load();
  if (UpdatePlanner::plan(facts(automatic, loaded), request).kind != UpdatePlan::Kind::check)
    return finish(automatic, loaded, std::nullopt);
  Fetch own{std::move(loaded), {}};
  inFlight_ = own.report.get_future().share();
  return own;
}

UpdateCoordinator::FetchOutcome UpdateCoordinator::fetch() const {
  try {
    return UpdateClient(dependencies_.transport, dependencies_.base).latest();
  } catch (const UpdateCheckError& error) {
    return error;
  }
}

UpdateReport UpdateCoordinator::finish(bool automatic, const UpdateState& loaded,
                                       const std::optional<FetchOutcome>& outcome) {
  auto state = loaded;
  if (outcome) record(*outcome, state);
  const auto notify = announce(automatic, state);
  if (state != loaded) save(state);
  inFlight_.reset();
  return UpdateReport{status(state, automatic), notify};
}

void UpdateCoordinator::record(const FetchOutcome& outcome, UpdateState& state) const {
  const auto now = dependencies_.clock.now();
  if (const auto* manifest = std::get_if<UpdateManifest>(&outcome)) {
    state.checkedAt = now;
    state.failedAt.reset();
    state.latest = manifest->version;
    state.latestMinimumSystem = manifest->minimumSystem;
    Log::update().info("update check: {} is current, {} runs", pub(manifest->version.description()),
                       pub(dependencies_.running.description()));
  } else {
    state.failedAt = now;
    Log::update().error("update check failed: {}", pub(std::get<UpdateCheckError>(outcome).description()));
  }
}

// Read after the fetch, so a forced call that joined while the request ran
// counts: what the user saw is never announced later.
std::optional<AppVersion> UpdateCoordinator::announce(bool automatic, UpdateState& state) const {
  if (seen_) {
    if (auto shown = UpdatePlanner::available(state, dependencies_.running, dependencies_.system))
      state.offered = shown;
    return std::nullopt;
  }
  // An announcement offers the download; it waits until there is a page.
  if (!dependencies_.hasDownloadPage) return std::nullopt;
  const auto plan = UpdatePlanner::plan(facts(automatic, state), UpdateCheckRequest::whenDue);
  if (plan.kind != UpdatePlan::Kind::offer || !plan.notify) return std::nullopt;
  state.offered = plan.version;
  return plan.version;
}

// A failed write is only logged: the report still tells what was found, at
// the price of a version being announced again after the next start.
void UpdateCoordinator::save(const UpdateState& state) const {
  try {
    dependencies_.store.save(state);
  } catch (...) {
    Log::update().error("cannot write update.json: {}", describeError(std::current_exception()));
  }
}

UpdateFacts UpdateCoordinator::facts(bool automatic, const UpdateState& state) const {
  return UpdateFacts{
      .environmentAllows = dependencies_.environmentAllows,
      .automatic = automatic,
      .running = dependencies_.running,
      .system = dependencies_.system,
      .state = state,
      .now = dependencies_.clock.now(),
  };
}

UpdateStatus UpdateCoordinator::status(const UpdateState& state, bool automatic) const {
  const bool offers = automatic && dependencies_.environmentAllows && dependencies_.hasDownloadPage;
  return UpdateStatus{
      .environmentAllows = dependencies_.environmentAllows,
      .running = dependencies_.running,
      .system = dependencies_.system,
      .checking = inFlight_.has_value(),
      .checkedAt = state.checkedAt,
      .failedAt = state.failedAt,
      .latest = state.latest,
      .latestMinimumSystem = state.latestMinimumSystem,
      .available = offers ? UpdatePlanner::available(state, dependencies_.running, dependencies_.system)
                          : std::nullopt,
      .now = dependencies_.clock.now(),
      .hasDownloadPage = dependencies_.hasDownloadPage,
  };
}

} // namespace velmora
