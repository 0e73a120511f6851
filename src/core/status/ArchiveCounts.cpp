/*
 * Sums up one archive scan as numbers. of() first walks the recordings for video bytes and missing
 * audio, then has the transcription planner judge each recording, and last asks the refinement
 * planner about failures if refinement is in use. The planners make the decisions and this code
 * only tallies them, so a change to their rules changes the counts too. The helpers countOrigin()
 * and countTranscription() add to the one result they are handed by reference.
 */
#include "core/status/ArchiveCounts.h"

#include "core/archive/ArchiveScan.h"
#include "core/archive/RecordingFiles.h"
#include "core/refine/RefinePlanner.h"
#include "core/settings/AttemptLimit.h"
#include "core/settings/ProcessingSettings.h"
#include "core/transcribe/TranscribePlanner.h"

#include <algorithm>
#include <map>
#include <set>

namespace velmora {

namespace {

// Raises at most one counter for a recording: removal from the cloud goes before missing audio,
// and a recording with an origin counts in neither.
void countOrigin(const Manifest& manifest, bool filesMissing, ArchiveCounts& counts) {
  if (manifest.origin) return;
  if (manifest.removedFromCloudAt)
    ++counts.removedFromCloud;
  else if (!manifest.audio || filesMissing)
    ++counts.withoutAudio;
}

void countTranscription(const ArchiveScan& scan, std::uint32_t maxAttempts,
                        const std::vector<std::string>& queue, RecordingFiles& files, ArchiveCounts& counts) {
  TranscribePlanOptions options;
  // The set drops repeated ids, so a recording queued twice is still forced just once.
  options.forced = std::set<std::string>(queue.begin(), queue.end());
  options.maxAttempts = maxAttempts;
  // One recording at a time: the planner's lists of the whole archive took
  // 1.4 MB at 10,000 recordings, only to be counted.
  for (const auto& [id, recording] : scan.recordings) {
    // A fixed time will do, because the answers "wait" and "transcribe" raise the same counter
    // below.
    const auto action = TranscribePlanner::decide(TranscribePlanner::candidate(recording, files), options,
                                                  Timestamp::unixEpoch);
    switch (action.kind()) {
    case TranscribeAction::Kind::skip:
      // Skips for any other reason are counted nowhere, so transcripts, failures and waiting need
      // not add up to the number of recordings.
      if (std::get<TranscribeAction::Skip>(action.value).reason == TranscribeAction::SkipReason::upToDate)
        ++counts.transcripts;
      break;
    case TranscribeAction::Kind::failed:
      ++counts.failedTranscriptions;
      break;
    case TranscribeAction::Kind::wait:
    case TranscribeAction::Kind::transcribe:
      ++counts.waiting;
      break;
    }
  }
}

// Only a recording with a failure record can have a step that failed: the
// others are left out, and with them the look at their files.
std::map<std::string, LocalRecording> withRefinementFailure(const ArchiveScan& scan) {
  // Inserting at the end is quick when ids arrive in ascending order; the hint affects speed only,
  // not the result.
  std::map<std::string, LocalRecording> failed;
  for (const auto& [id, recording] : scan.recordings)
    if (recording.manifest.processingError) failed.emplace_hint(failed.end(), id, recording);
  return failed;
}

// Recordings whose cleanup or summary the refinement planner gives up on,
// with every text provider counted as ready and none paused: neither keys
// nor pauses nor the time matter here.
std::int64_t countFailedRefinement(const ArchiveScan& scan, const ProcessingSettings& processing) {
  RefinePlanOptions options;
  options.cleanup = processing.cleanupModel;
  options.summary = processing.summaryModel;
  for (const auto provider : allModelProviders)
    if (capabilities(provider).contains(ModelCapability::text)) options.ready.insert(provider);
  options.maxAttempts = clampedAttempts(processing.maxAttempts);
  const auto actions = RefinePlanner::plan(RefinePlanner::recordedCandidates(withRefinementFailure(scan)),
                                           options, Timestamp::unixEpoch);
  // Counts recordings, not steps: one whose cleanup and summary both failed adds 1.
  return std::count_if(actions.begin(), actions.end(), [](const RefineAction& action) {
    return action.cleanup.kind == RefineDecision::Kind::failed ||
           action.summary.kind == RefineDecision::Kind::failed;
  });
}

} // namespace

ArchiveCounts ArchiveCounts::of(const ArchiveScan& scan, std::int64_t maxAttempts,
                                const std::vector<std::string>& queue,
                                const std::optional<ProcessingSettings>& processing) {
  // This cache-free entry makes a RecordingFiles for one call; the other overload works with the
  // caller's.
  RecordingFiles files;
  return of(scan, maxAttempts, queue, processing, files);
}

ArchiveCounts ArchiveCounts::of(const ArchiveScan& scan, std::int64_t maxAttempts,
                                const std::vector<std::string>& queue,
                                const std::optional<ProcessingSettings>& processing, RecordingFiles& files) {
  ArchiveCounts counts;
  counts.recordings = static_cast<std::int64_t>(scan.recordings.size());
  // Broken folders are counted apart and are not part of the recordings above.
  counts.foldersWithoutManifest = static_cast<std::int64_t>(scan.broken.size());
  counts.duplicates = scan.duplicates;
  for (const auto& [id, recording] : scan.recordings) {
    if (recording.manifest.video) counts.videoBytes += recording.manifest.video->bytes;
    countOrigin(recording.manifest, recording.filesMissing, counts);
  }
  // The limit is clamped before it is handed on, as the planner's option takes a 32-bit unsigned
  // number and the setting is a signed 64-bit one.
  countTranscription(scan, clampedAttempts(maxAttempts), queue, files, counts);
  // Refinement must be switched on and have at least one model. Otherwise failedProcessing keeps
  // its initial value, even if recordings still carry failure records.
  const bool refining =
      processing && processing->enabled && (processing->cleanupModel || processing->summaryModel);
  if (refining) counts.failedProcessing = countFailedRefinement(scan, *processing);
  return counts;
}

// The other fields keep their initial values, so a reader has to look at unreadable first to tell
// this from an archive that was really counted.
ArchiveCounts ArchiveCounts::unreadableArchive() {
  ArchiveCounts counts;
  counts.unreadable = true;
  return counts;
}

} // namespace velmora
