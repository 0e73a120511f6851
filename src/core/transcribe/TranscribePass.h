#pragma once

#include "core/archive/Archive.h"
#include "core/archive/LocalRecording.h"
#include "core/foundation/ProgressReporter.h"
#include "core/foundation/StopRequest.h"
#include "core/foundation/Timestamp.h"
#include "core/http/Transport.h"
#include "core/notifications/NotificationKind.h"
#include "core/settings/Config.h"
#include "core/settings/StateStore.h"
#include "core/settings/TranscriptionSettings.h"
#include "core/settings/TranscriptionState.h"
#include "core/speech/ElevenLabsAccount.h"
#include "core/speech/SpeechEngine.h"
#include "core/speech/TranscribeRequest.h"
#include "core/sync/PhaseSummary.h"
#include "core/transcribe/TranscribePassReport.h"
#include "core/transcribe/Transcript.h"

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <vector>

namespace velmora {

// One transcription pass over the whole archive: plans every recording,
// transcribes those due one after another within a time budget, pauses
// transcription as a whole when a hosted service's balance is used up or
// its key refused, and records failures for later retries. Built afresh for
// every job from the configuration; the job sets `progress`, `stop` and
// `cancel` afterwards.
//
// It writes state.json (the transcription group) and the recording folders,
// nothing else. The caller holds the sync lock for the whole pass.
struct TranscribePass {
  static constexpr std::chrono::seconds timeBudget = TranscribePassOptions::defaultTimeBudget;
  // The wait after a first failure; it grows fourfold per attempt.
  static constexpr std::chrono::seconds retryBase{900};
  // A quota pause tries one upload at most this often.
  static constexpr std::chrono::seconds probeInterval{6 * 3600};
  // An older stored balance is read again after a pass.
  static constexpr std::chrono::seconds balanceMaxAge{6 * 3600};

  // The transcription settings the pass uses.
  struct Settings {
    TranscribeRequest request;
    // The model recorded with a transcript.
    std::string transcriptModel;
    // Counted failed attempts after which a recording is given up.
    std::uint32_t maxAttempts = 3;
    bool deleteRemote = true;
    double lowCreditHours = 2.0;
    Transcript::Names speakerNames;

    static Settings of(const TranscriptionSettings& settings);
    bool operator==(const Settings&) const = default;
  };

  std::shared_ptr<SpeechEngine> engine;
  // Present only when the engine is ElevenLabs.
  std::optional<ElevenLabsAccount> elevenLabs;
  Archive archive;
  Settings settings;
  StateStore state;
  ProgressReporter progress = ProgressReporter::none();
  // A polite stop between recordings.
  StopRequest stop = StopRequest::none();
  // The cancellation of the caller's task.
  std::stop_token cancel = {};

  // The pass the configuration asks for; none, with a log line saying why,
  // when transcription is off or has no engine or key. `transport` replaces
  // the network transport of a hosted engine; `localEngine` is the engine on
  // this machine. Never fails.
  static std::optional<TranscribePass> forConfig(const Config& config, std::shared_ptr<Transport> transport,
                                                 std::shared_ptr<SpeechEngine> localEngine,
                                                 const std::string& timeZone);

  // Runs the pass on the transcription state of state.json and stores what
  // the pass changed in it, and only that, also when the pass fails: what
  // others wrote there meanwhile stays. Fails with ArchiveError,
  // TranscribeError, CancellationError (a balance read cancelled), or
  // ContextError "cannot write state.json".
  TranscribePassReport run(const TranscribePassOptions& options, const WallClock& clock) const;
  // The pass itself on a state the caller holds and stores.
  TranscribePassReport run(TranscriptionState& state, const TranscribePassOptions& options,
                           const WallClock& clock) const;
  // Whether a pass stores and uploads, or only plans.
  enum class Mode { normal, dryRun };

  // The sync's transcription phase: never fails; none, after a log line, when the pass failed.
  std::optional<PhaseSummary> syncPhase(Mode mode, const WallClock& clock) const;
  // Queues the recordings to be transcribed again, clears their failure
  // records, and runs the pass on them. Fails with TranscribeError before
  // anything is stored, and as `run` does.
  TranscribePassReport retranscribe(const std::vector<std::string>& ids, const WallClock& clock) const;
  // Chooses the notifications that follow the pass and marks them in
  // state.json; fails when state.json cannot be written.
  std::vector<NotificationKind> notifications(const TranscribePassReport& report) const;

  // The wait before the next attempt after `attempts` counted failures.
  static std::chrono::seconds retryWait(std::uint32_t attempts);
  // The queued recordings that still have audio on disk, in queue order.
  static std::vector<std::string> pruneQueue(const std::vector<std::string>& queue,
                                             const std::map<std::string, LocalRecording>& recordings);
  // Removes the failure records of the recordings (of those in `ids` when
  // given) and writes their manifests; fails with ArchiveError.
  static void clearFailures(std::map<std::string, LocalRecording>& recordings,
                            const std::optional<std::set<std::string>>& ids);
};

} // namespace velmora
