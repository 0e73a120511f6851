#pragma once

#include "core/archive/LocalRecording.h"
#include "core/archive/ManifestEntries.h"
#include "core/foundation/Timestamp.h"
#include "core/refine/RefineAction.h"
#include "core/refine/SummaryUnavailableReason.h"
#include "core/settings/ModelChoice.h"
#include "core/settings/ModelProvider.h"
#include "core/settings/Pause.h"
#include "core/settings/ProcessingSettings.h"

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

// A recording as the refinement planner sees it.
struct RefineCandidate {
  std::string id;
  Timestamp startAt;
  // SHA-256 of the raw transcript; none without a usable transcript. From
  // manifests alone it may be `RefinePlanner::unhashed`.
  std::optional<std::string> transcriptSHA256 = std::nullopt;
  // The hash was computed from the file because the manifest had none.
  bool shaComputed = false;
  // The cleaned transcript and the summary on disk were made from this transcript.
  bool cleanupCurrent = false;
  bool summaryCurrent = false;
  std::optional<ProcessingErrorEntry> error = std::nullopt;

  bool operator==(const RefineCandidate&) const = default;
};

struct RefinePlanOptions {
  // None: the step is off.
  std::optional<ModelChoice> cleanup = std::nullopt;
  std::optional<ModelChoice> summary = std::nullopt;
  // The providers that can be asked now.
  std::set<ModelProvider> ready = {};
  std::map<ModelProvider, Pause> paused = {};
  // Failed attempts after which a step is given up.
  std::uint32_t maxAttempts = 3;
  // When given, only these recordings are planned.
  std::optional<std::set<std::string>> ids = std::nullopt;

  bool operator==(const RefinePlanOptions&) const = default;
};

// Decides for every recording what the refinement pass does with its
// cleanup and its summary. Writes nothing, keeps nothing, never fails.
namespace RefinePlanner {

// The hash of a transcript whose manifest stores none, when not computed.
inline constexpr std::string_view unhashed = "unhashed";

// One candidate per recording, in no particular order; hashes a raw
// transcript whose manifest stores no hash.
std::vector<RefineCandidate> candidates(const std::map<std::string, LocalRecording>& recordings);
// The same from the manifests, reading no transcript: for status displays.
std::vector<RefineCandidate> recordedCandidates(const std::map<std::string, LocalRecording>& recordings);
// One action per planned candidate, oldest recording first.
std::vector<RefineAction> plan(std::vector<RefineCandidate> candidates, const RefinePlanOptions& options,
                               Timestamp now);
// Why no summary can be asked for now; none when it can.
std::optional<SummaryUnavailableReason> summaryUnavailable(const ProcessingSettings& processing,
                                                           const std::set<ModelProvider>& ready,
                                                           const std::map<ModelProvider, Pause>& paused);

} // namespace RefinePlanner

} // namespace velmora
