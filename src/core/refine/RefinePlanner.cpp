/*
 * Turns recordings into candidates, and candidates into one decision each for cleanup and summary.
 * The transcript hash ties it together: a result or a failure record counts only if it was made
 * for the candidate's hash, so a new transcript makes both lapse. Candidates come with hashes
 * computed where the manifest has none, or with a placeholder when the transcript is not to be
 * read. The cleanup is decided first, because the summary's decision depends on it. Planning
 * itself works from its arguments alone, with the time passed in.
 */
#include "core/refine/RefinePlanner.h"

#include "core/archive/ArchiveLayout.h"
#include "core/foundation/Digest.h"
#include "core/transcribe/TranscribePlanner.h"

#include <algorithm>

namespace velmora::RefinePlanner {

namespace {

using Decision = RefineDecision;

// The name comes from a manifest, so it must pass as a plain file name before it is joined to the
// folder and looked up.
bool isFileOfFolder(const FolderPath& dir, const std::string& name) {
  return ArchiveLayout::isPlainFileName(name) && TranscribePlanner::isRegularFile(dir / name);
}

// A step's result is current when it names this transcript and its file is there.
template <typename Entry>
bool isCurrent(const std::optional<Entry>& entry, const std::optional<std::string>& hash,
               const FolderPath& dir) {
  // Without a hash nothing is current. A summary made for hash a1 is no longer current once the
  // transcript's hash is b2, even though its file is still there.
  return hash && entry && entry->transcriptSHA256 == *hash && isFileOfFolder(dir, entry->file);
}

RefineCandidate candidateWith(const LocalRecording& recording, std::optional<std::string> hash,
                              bool shaComputed) {
  const auto& manifest = recording.manifest;
  return {manifest.id,
          manifest.startAt,
          hash,
          shaComputed,
          isCurrent(manifest.cleanup, hash, recording.dir),
          isCurrent(manifest.summary, hash, recording.dir),
          manifest.processingError.optional()};
}

RefineCandidate candidate(const LocalRecording& recording) {
  const auto& transcript = recording.manifest.transcript;
  const auto& dir = recording.dir;
  // Both transcript files must be there. If one is missing the candidate has no hash, and plan
  // skips both steps as having no transcript.
  if (!transcript || !isFileOfFolder(dir, transcript->rawFile) || !isFileOfFolder(dir, transcript->file))
    return candidateWith(recording, std::nullopt, false);
  // A stored hash is taken without reading the file. The false flag tells recordHashes that there
  // is nothing to write.
  if (transcript->transcriptSHA256) return candidateWith(recording, transcript->transcriptSHA256, false);
  try {
    return candidateWith(recording, Digest::sha256HexOfFile(dir / transcript->rawFile), true);
  } catch (const std::exception&) {
    // A file that cannot be read counts as no transcript, so one bad recording does not keep the
    // others from being planned.
    return candidateWith(recording, std::nullopt, false);
  }
}

RefineCandidate recordedCandidate(const LocalRecording& recording) {
  const auto& transcript = recording.manifest.transcript;
  if (!transcript) return candidateWith(recording, std::nullopt, false);
  if (!transcript->transcriptSHA256) {
    // The results are judged without a hash, so neither is current. The placeholder is set only
    // afterwards, to let plan see that a transcript exists and not skip it.
    auto result = candidateWith(recording, std::nullopt, false);
    result.transcriptSHA256 = std::string(unhashed);
    return result;
  }
  return candidateWith(recording, transcript->transcriptSHA256, false);
}

// The id settles equal start times, so the order does not depend on the input.
bool startsBefore(const RefineCandidate& a, const RefineCandidate& b) {
  if (a.startAt != b.startAt) return a.startAt < b.startAt;
  return a.id < b.id;
}

// The candidate's failure record of this step, when made for its transcript.
const ProcessingErrorEntry* failureOf(const RefineCandidate& candidate, RefineStep step) {
  // Points into the candidate, so the result is valid only as long as the candidate is.
  if (!candidate.error || candidate.error->step != step ||
      candidate.error->transcriptSHA256 != candidate.transcriptSHA256)
    return nullptr;
  return &*candidate.error;
}

// Judged by the limit in force now, not the one at the time of the failure. A transient failure
// given up at 3 attempts is open again when the limit is raised to 5, and as its record has no
// next time, it can run at once.
bool isFinal(const ProcessingErrorEntry& failure, std::uint32_t maxAttempts) {
  return failure.failureClass == FailureClass::rejected || failure.attempts >= maxAttempts;
}

// The tests both steps share once the step's own results and failures are known.
Decision availability(ModelProvider provider, const ProcessingErrorEntry* failure,
                      const RefinePlanOptions& options, Timestamp now) {
  // The first obstacle found is the one reported: a pause, then a missing provider, then the wait
  // after a failure. A wait ends exactly at its time, since only an earlier now is held back.
  if (const auto pause = options.paused.find(provider); pause != options.paused.end())
    return Decision::paused(pause->second);
  if (!options.ready.contains(provider)) return Decision::held(Decision::HoldReason::noKey);
  if (failure && failure->nextAttemptAt && now < *failure->nextAttemptAt)
    return Decision::wait(*failure->nextAttemptAt);
  return Decision::run();
}

// A current result is tested before the failure record, so an old failure does not matter once the
// cleaned transcript is there.
Decision cleanupDecision(const RefineCandidate& candidate, const RefinePlanOptions& options, Timestamp now) {
  if (!options.cleanup) return Decision::skip(Decision::SkipReason::off);
  if (candidate.cleanupCurrent) return Decision::skip(Decision::SkipReason::current);
  const auto* failure = failureOf(candidate, RefineStep::cleanup);
  if (failure && isFinal(*failure, options.maxAttempts)) return Decision::failed();
  return availability(options.cleanup->provider, failure, options, now);
}

Decision summaryDecision(const RefineCandidate& candidate, const Decision& cleanup,
                         const RefinePlanOptions& options, Timestamp now) {
  if (!options.summary) return Decision::skip(Decision::SkipReason::off);
  if (candidate.summaryCurrent) return Decision::skip(Decision::SkipReason::current);
  const auto* failure = failureOf(candidate, RefineStep::summary);
  if (failure && isFinal(*failure, options.maxAttempts)) return Decision::failed();
  // A cleanup that is paused, held, waiting or failed holds the summary back. One that is to run
  // does not, so both can be done in one pass; the run then checks that the cleanup really
  // succeeded.
  if (cleanup.kind != Decision::Kind::skip && cleanup.kind != Decision::Kind::run)
    return Decision::held(Decision::HoldReason::cleanup);
  return availability(options.summary->provider, failure, options, now);
}

} // namespace

std::vector<RefineCandidate> candidates(const std::map<std::string, LocalRecording>& recordings) {
  std::vector<RefineCandidate> result;
  for (const auto& [id, recording] : recordings) result.push_back(candidate(recording));
  return result;
}

std::vector<RefineCandidate> recordedCandidates(const std::map<std::string, LocalRecording>& recordings) {
  std::vector<RefineCandidate> result;
  for (const auto& [id, recording] : recordings) result.push_back(recordedCandidate(recording));
  return result;
}

// Takes the candidates by value, so filtering and sorting leave the caller's list as it was.
std::vector<RefineAction> plan(std::vector<RefineCandidate> candidates, const RefinePlanOptions& options,
                               Timestamp now) {
  // An empty set of ids plans nothing, while no set plans every candidate.
  if (options.ids)
    std::erase_if(candidates, [&](const RefineCandidate& c) { return !options.ids->contains(c.id); });
  std::stable_sort(candidates.begin(), candidates.end(), startsBefore);

  std::vector<RefineAction> actions;
  for (const auto& candidate : candidates) {
    if (!candidate.transcriptSHA256) {
      const auto none = Decision::skip(Decision::SkipReason::noTranscript);
      actions.push_back({candidate.id, none, none});
      continue;
    }
    const auto cleanup = cleanupDecision(candidate, options, now);
    actions.push_back({candidate.id, cleanup, summaryDecision(candidate, cleanup, options, now)});
  }
  return actions;
}

// Gives the first reason that applies. A pause is tested before readiness, as in the plan, so a
// provider that is both paused and without a client is shown as paused.
std::optional<SummaryUnavailableReason> summaryUnavailable(const ProcessingSettings& processing,
                                                           const std::set<ModelProvider>& ready,
                                                           const std::map<ModelProvider, Pause>& paused) {
  if (!processing.enabled) return SummaryUnavailableReason::processingOff();
  if (!processing.summaryModel) return SummaryUnavailableReason::noModel();
  const auto provider = processing.summaryModel->provider;
  if (const auto pause = paused.find(provider); pause != paused.end())
    return SummaryUnavailableReason::paused(provider, pause->second);
  if (ready.contains(provider)) return std::nullopt;
  return SummaryUnavailableReason::noKey(provider);
}

} // namespace velmora::RefinePlanner
