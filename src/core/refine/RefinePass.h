#pragma once

#include "core/archive/Archive.h"
#include "core/archive/LocalRecording.h"
#include "core/archive/ManifestEntries.h"
#include "core/archive/Trash.h"
#include "core/foundation/ProgressReporter.h"
#include "core/foundation/StopRequest.h"
#include "core/foundation/Timestamp.h"
#include "core/http/Transport.h"
#include "core/models/ModelClient.h"
#include "core/models/ModelError.h"
#include "core/notifications/NotificationKind.h"
#include "core/refine/RefineError.h"
#include "core/refine/RefineExecutor.h"
#include "core/refine/RefinePassOptions.h"
#include "core/refine/RefinePassReport.h"
#include "core/refine/RefinePlanner.h"
#include "core/refine/WrittenSummaries.h"
#include "core/settings/ModelChoice.h"
#include "core/settings/ProcessingState.h"
#include "core/settings/StateStore.h"
#include "core/sync/PhaseSummary.h"
#include "core/transcribe/Transcript.h"

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <variant>
#include <vector>

namespace velmora {

struct Config;

// One refinement pass: cleans up and summarises, one step at a time, what
// the plan finds due, within a time budget, and keeps the provider pauses
// of state.json and the failure records of the manifests up to date.
// Built per job from the configuration; runs once.
struct RefinePass {
  // What a pass needs of the settings.
  struct Settings {
    // None: the step is off.
    std::optional<ModelChoice> cleanup = std::nullopt;
    std::optional<ModelChoice> summary = std::nullopt;
    // Failed attempts after which a step of a recording is given up.
    std::uint32_t maxAttempts = 0;
    Transcript::Names speakerNames = {};
    bool renameFolders = true;

    // Both steps are off while processing is turned off.
    static Settings of(const Config& config);
    // The chosen providers that can write text.
    std::set<ModelProvider> providers() const;

    bool operator==(const Settings&) const = default;
  };

  using Clients = std::map<ModelProvider, std::shared_ptr<ModelClient>>;
  using Recordings = std::map<std::string, LocalRecording>;
  // Model id to the most output tokens the model accepts.
  using OutputLimits = std::map<std::string, std::int64_t>;

  // How long a pass inside a sync keeps starting new recordings.
  static constexpr std::chrono::seconds timeBudget{900};

  RefinePass(Clients clients, Archive archive, Trash trash, Settings settings, StateStore state)
      : clients(std::move(clients)), archive(std::move(archive)), trash(std::move(trash)),
        settings(std::move(settings)), state(std::move(state)) {}

  // One client per chosen provider that can be used; a provider without one
  // has no entry.
  Clients clients;
  Archive archive;
  // Where a summary edited by hand goes before a new one is written.
  Trash trash;
  // The summary files this computer wrote; none: judged by their times.
  std::optional<WrittenSummaries> writtenSummaries = std::nullopt;
  Settings settings;
  StateStore state;
  ProgressReporter progress = ProgressReporter::none();
  StopRequest stop = StopRequest::none();
  // The cancellation of the job's task.
  std::stop_token cancel = {};

  // The pass for this configuration, or none (logged) when processing is
  // off, no model is chosen or no chosen provider has a usable client.
  // Every client uses `transport` when given.
  static std::optional<RefinePass> forConfig(const Config& config, std::shared_ptr<Transport> transport,
                                             const std::string& timeZone, Trash trash);
  // The output limits of the client's text models, or the error of the
  // failed listing (logged). Never throws; a cancelled listing gives no limits.
  static std::variant<OutputLimits, ModelError> outputLimits(const ModelClient& client,
                                                             std::stop_token cancel = {});

  // Runs the pass with the processing group of state.json and writes that
  // group back, also when the pass fails; every other group keeps what the
  // file holds then. Throws ArchiveError, and ContextError "cannot write
  // state.json" in place of any error when the group cannot be written.
  RefinePassReport run(const RefinePassOptions& options, const WallClock& clock) const;
  // The pass as a phase of a sync; none (logged) when it failed.
  std::optional<PhaseSummary> phase(const RefinePassOptions& options, const WallClock& clock) const;
  // The pause notices of the pass, marked as posted in state.json.
  std::vector<NotificationKind> notifications(const RefinePassReport& report) const;

  // The pass itself, on a processing state it changes. Throws only
  // ArchiveError: the scan, clearing failure records, writing one.
  static RefinePassReport run(const Clients& clients, const Archive& archive, const RefineExecutor& executor,
                              const Settings& settings, ProcessingState& processing,
                              const RefinePassOptions& options, const WallClock& clock,
                              const ProgressReporter& progress, const StopRequest& stop,
                              std::stop_token cancel);

  // Upkeep before a plan; each replaces the entries it changes.
  // Removes the failure records of these recordings (all when none); throws
  // the first ArchiveError.
  static void clearFailures(Recordings& recordings, const std::optional<std::set<std::string>>& ids);
  // Stores the hashes the planner had to compute; a failed write is logged.
  static void recordHashes(Recordings& recordings, const std::vector<RefineCandidate>& candidates);
  // Names the folders whose title asks for another name, with progress.
  static void nameFolders(const Archive& archive, Recordings& recordings,
                          const std::vector<RefineCandidate>& candidates,
                          const std::optional<std::set<std::string>>& ids, const ProgressReporter& progress);
  // Whether the folder is due for a rename after its title: a suffix the
  // user typed is never due.
  static bool needsRename(const LocalRecording& recording);

  // Records a failed step in the manifest with its attempts and the next
  // attempt's time; true when the failure is final. Throws ArchiveError.
  static bool recordFailure(LocalRecording& recording, RefineStep step, const RefineError& error,
                            const std::string& transcriptSHA256, std::uint32_t maxAttempts, Timestamp now);
};

} // namespace velmora
