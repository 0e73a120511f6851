#pragma once

#include "core/foundation/SerialExecutor.h"
#include "core/foundation/Timestamp.h"
#include "core/foundation/Url.h"
#include "core/http/Transport.h"
#include "core/update/AppVersion.h"
#include "core/update/SystemVersion.h"
#include "core/update/UpdateCheckError.h"
#include "core/update/UpdateCheckRequest.h"
#include "core/update/UpdateManifest.h"
#include "core/update/UpdatePlanner.h"
#include "core/update/UpdateState.h"
#include "core/update/UpdateStatus.h"
#include "core/update/UpdateStore.h"

#include <future>
#include <memory>
#include <optional>
#include <variant>

namespace velmora {

// The result of a check: the status to show and the version to announce
// with a notification, if any.
struct UpdateReport {
  UpdateStatus status;
  std::optional<AppVersion> notify = std::nullopt;

  bool operator==(const UpdateReport&) const = default;
};

// The one way the application learns the update status and runs update
// checks. An actor: its operations run one at a time on its own executor,
// which stays free while a check waits for the network, so that the status
// and further calls are answered meanwhile. At most one fetch is in flight.
// Every operation reads "update.json" afresh; nothing is kept in memory
// between checks.
class UpdateCoordinator {
public:
  struct Dependencies {
    std::shared_ptr<Transport> transport;
    // The update server's base address.
    Url base;
    UpdateStore store;
    WallClock clock;
    AppVersion running;
    SystemVersion system;
    // UpdatePlanner::enabledByEnvironment of the process environment.
    bool environmentAllows;
    // A page to download new versions from is known. Without one a newer
    // version is shown in the status but neither offered nor announced.
    bool hasDownloadPage = true;
  };

  explicit UpdateCoordinator(Dependencies dependencies);
  UpdateCoordinator(const UpdateCoordinator&) = delete;
  UpdateCoordinator& operator=(const UpdateCoordinator&) = delete;

  // The status made from the file; never checks, never writes, never fails.
  // `automatic` is the settings switch for automatic checks.
  UpdateStatus status(bool automatic);

  // Asks the server when the planner says so (always when `forced`, unless
  // the environment forbids checks), records the outcome and names a
  // version to announce: only after an automatic check, once per version.
  // Blocks until the check it started or joined is over; an automatic call
  // during a check answers at once from the file. Never fails: a failed
  // check is recorded and shows in the status.
  UpdateReport check(bool automatic, UpdateCheckRequest request);

private:
  using FetchOutcome = std::variant<UpdateManifest, UpdateCheckError>;
  // A check whose fetch the calling thread makes, off the executor.
  struct Fetch {
    UpdateState loaded;
    std::promise<UpdateReport> report;
  };
  using Start = std::variant<UpdateReport, std::shared_future<UpdateReport>, Fetch>;

  Start begin(bool automatic, UpdateCheckRequest request);
  FetchOutcome fetch() const;
  UpdateReport finish(bool automatic, const UpdateState& loaded, const std::optional<FetchOutcome>& outcome);
  void record(const FetchOutcome& outcome, UpdateState& state) const;
  std::optional<AppVersion> announce(bool automatic, UpdateState& state) const;
  void save(const UpdateState& state) const;
  UpdateFacts facts(bool automatic, const UpdateState& state) const;
  UpdateStatus status(const UpdateState& state, bool automatic) const;

  const Dependencies dependencies_;
  // Touched on the executor only. The report of the check in flight.
  std::optional<std::shared_future<UpdateReport>> inFlight_;
  // The user asked for the check in flight, by starting or by joining it.
  bool seen_ = false;
  // Last, so that it winds down before the state it serves goes.
  SerialExecutor executor_;
};

} // namespace velmora
