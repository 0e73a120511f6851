#pragma once

#include "core/archive/Archive.h"
#include "core/archive/Trash.h"
#include "core/foundation/Outcome.h"
#include "core/foundation/ProgressReporter.h"
#include "core/foundation/StopRequest.h"
#include "core/foundation/Timestamp.h"
#include "core/http/Transport.h"
#include "core/plaud/PlaudClient.h"
#include "core/settings/Config.h"
#include "core/settings/RunSummary.h"
#include "core/sync/PhaseSummary.h"
#include "core/sync/SyncOptions.h"
#include "core/sync/SyncPhases.h"
#include "core/sync/SyncReport.h"
#include "core/sync/SyncRunResult.h"

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <utility>
#include <variant>

namespace velmora {

// One sync: the storage pull, the Plaud download, transcription, refinement
// and the storage push, in this order and under fixed conditions; then one outcome and one summary, kept
// in the state file as the last run.
namespace SyncRun {

// What the Plaud phase gave: nothing (not connected, or no phase), its report, or its error.
using DownloadResult = std::variant<std::monostate, SyncReport, std::exception_ptr>;

// Never fails. `stop` is a user's request to stop between phases; `cancel`
// is the cancellation of the job's task. The state file is written only by
// a run that is neither a dry run nor cancelled.
SyncRunResult run(const Config& config, const SyncOptions& options, const WallClock& clock, bool background,
                  const SyncPhases& phases, const StopRequest& stop, std::stop_token cancel);

std::pair<Outcome, RunSummary> summarize(const DownloadResult& download,
                                         const std::optional<PhaseSummary>& transcription,
                                         const std::optional<PhaseSummary>& refine,
                                         const std::optional<PhaseSummary>& storage, Timestamp startedAt,
                                         Timestamp finishedAt);

// Records recordings as deleted for the storage; may throw.
using DeletionRecorder = std::function<void(const std::vector<std::string>& ids, Timestamp at)>;

// The Plaud phase of a run: each call reads the token file and the state file
// anew, builds a client and the archive, and runs one pass. `trash` is used
// only while the setting to move removed recordings to the Trash is on.
std::function<std::optional<SyncReport>(const std::set<std::string>& heldBack)>
plaudPhase(const Config& config, std::shared_ptr<Transport> api, std::shared_ptr<Transport> storage,
           const SyncOptions& options, const WallClock& clock, const PlaudClient::Options& clientOptions,
           const std::string& timeZone, const std::optional<Trash>& trash,
           const DeletionRecorder& recordDeletions, const ProgressReporter& progress, const StopRequest& stop,
           std::stop_token cancel);

// One Plaud pass: lists the cloud, plans against the archive and carries the
// plan out action by action. `deleted` holds the recordings the user deleted,
// none when they could not be read: then no new recording is downloaded,
// since any might be one of them, and each such download is reported as
// failed. `heldBack` holds the recordings to leave alone; without `trash`
// nothing goes to the Trash. A recording gone from the cloud is recorded by
// `recordDeletions` (when given) before it is moved, so that a kill after
// the move still lets the storage's next push delete it there; when it
// cannot be recorded it stays, and its action fails.
// Fails when the cloud cannot be listed or the archive scanned, and with
// CancellationError when `cancel` ends an action.
SyncReport pass(const std::shared_ptr<PlaudClient>& client, const Archive& archive,
                const SyncOptions& options, Timestamp now,
                const std::optional<std::set<std::string>>& deleted, const std::set<std::string>& heldBack,
                const std::optional<Trash>& trash, const DeletionRecorder& recordDeletions,
                const ProgressReporter& progress, const StopRequest& stop, std::stop_token cancel);

} // namespace SyncRun

} // namespace velmora
