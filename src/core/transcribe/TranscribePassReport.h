#pragma once

#include "core/settings/BalanceSnapshot.h"
#include "core/settings/ModelProvider.h"
#include "core/settings/Pause.h"
#include "core/settings/RunFailure.h"
#include "core/sync/PhaseSummary.h"
#include "core/transcribe/TranscribePlanner.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace velmora {

struct TranscribePassOptions {
  // How long the jobs and the sync let a pass keep starting uploads.
  static constexpr std::chrono::seconds defaultTimeBudget{1200};

  // Clear failure records (and a quota pause) first and retry failed recordings now.
  bool retryFailed = false;
  // Limits the pass to these recordings; none: the whole archive.
  std::optional<std::set<std::string>> ids = std::nullopt;
  // Plan only: nothing is stored, nothing is uploaded.
  bool dryRun = false;
  // How long after its start the pass keeps starting uploads.
  std::chrono::nanoseconds timeBudget = defaultTimeBudget;

  bool operator==(const TranscribePassOptions&) const = default;
};

// What one transcription pass did, for the sync run, the jobs and the notices.
struct TranscribePassReport {
  // The plan, in plan order.
  std::vector<TranscribeAction> actions;
  std::int64_t transcribed = 0;
  // Every recorded failure of an upload in this pass.
  std::vector<RunFailure> failures;
  // Failed for good: planned as failed, then those whose failure here left no retry.
  std::vector<std::string> failedIDs;
  // Recordings still waiting for a transcript.
  std::int64_t waiting = 0;
  // The hosted service that did the work; none for the engine on this machine.
  std::optional<ModelProvider> provider;
  // The pause in force.
  std::optional<Pause> paused;
  // Engine calls started; an on-device model that was missing takes its call back.
  std::int64_t uploads = 0;
  // The ElevenLabs balance read in this pass.
  std::optional<BalanceSnapshot> balance;
  // The on-device speech model is not downloaded.
  bool engineUnavailable = false;
  // Whether the on-device model loaded; none when it was not tried.
  std::optional<bool> speechModelLoads;
  // The pass ended because its task was cancelled.
  bool cancelled = false;

  // Skips because the transcript is current.
  std::int64_t upToDate() const;
  // "Transcription: 2 new, 5 up to date, 1 waiting, 0 failed", then what held it up.
  std::string summaryLine() const;
  // Why the pass left work undone; none when it did not.
  std::optional<std::string> incomplete() const;
  // Counters, failures and the incompleteness for the sync run's summary.
  PhaseSummary phaseSummary() const;

  bool operator==(const TranscribePassReport&) const = default;
};

} // namespace velmora
