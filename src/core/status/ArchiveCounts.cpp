#include "core/status/ArchiveCounts.h"

#include "core/archive/ArchiveScan.h"
#include "core/settings/ProcessingSettings.h"
#include "core/transcribe/TranscribePlanner.h"

#include <algorithm>
#include <limits>
#include <set>

namespace velmora {

namespace {

std::uint32_t clampedAttempts(std::int64_t maxAttempts) {
  return static_cast<std::uint32_t>(
      std::clamp<std::int64_t>(maxAttempts, 0, std::numeric_limits<std::uint32_t>::max()));
}

void countOrigin(const Manifest& manifest, bool filesMissing, ArchiveCounts& counts) {
  if (manifest.origin) return;
  if (manifest.removedFromCloudAt)
    ++counts.removedFromCloud;
  else if (!manifest.audio || filesMissing)
    ++counts.withoutAudio;
}

void countTranscription(const ArchiveScan& scan, std::uint32_t maxAttempts,
                        const std::vector<std::string>& queue, ArchiveCounts& counts) {
  TranscribePlanOptions options;
  options.forced = std::set<std::string>(queue.begin(), queue.end());
  options.maxAttempts = maxAttempts;
  const auto actions =
      TranscribePlanner::plan(TranscribePlanner::candidates(scan.recordings), options, Timestamp::unixEpoch);
  for (const auto& action : actions) {
    switch (action.kind()) {
    case TranscribeAction::Kind::skip:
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

// The manifest's transcript hash as the planner reads it without hashing:
// a placeholder when the entry records none.
std::optional<std::string> recordedTranscriptHash(const Manifest& manifest) {
  if (!manifest.transcript) return std::nullopt;
  return manifest.transcript->transcriptSHA256.value_or("unhashed");
}

template <typename Entry>
bool isCurrent(const LocalRecording& recording, const std::optional<Entry>& entry, const std::string& hash) {
  return entry && entry->transcriptSHA256 == hash &&
         TranscribePlanner::isRegularFile(recording.dir / entry->file);
}

// Whether the refinement planner gives up on a step of this recording: a
// failure record made for its current transcript that was refused or has
// used up its attempts, while the step's model is chosen and its result is
// not current. Neither keys nor pauses nor the time matter here.
bool refinementFailed(const LocalRecording& recording, const ProcessingSettings& processing,
                      std::uint32_t maxAttempts) {
  const auto& manifest = recording.manifest;
  const auto& error = manifest.processingError;
  const auto hash = recordedTranscriptHash(manifest);
  if (!error || !hash || error->transcriptSHA256 != *hash) return false;
  if (error->failureClass != FailureClass::rejected && error->attempts < maxAttempts) return false;
  if (error->step == RefineStep::cleanup)
    return processing.cleanupModel && !isCurrent(recording, manifest.cleanup, *hash);
  return processing.summaryModel && !isCurrent(recording, manifest.summary, *hash);
}

} // namespace

ArchiveCounts ArchiveCounts::of(const ArchiveScan& scan, std::int64_t maxAttempts,
                                const std::vector<std::string>& queue,
                                const std::optional<ProcessingSettings>& processing) {
  ArchiveCounts counts;
  counts.recordings = static_cast<std::int64_t>(scan.recordings.size());
  counts.foldersWithoutManifest = static_cast<std::int64_t>(scan.broken.size());
  for (const auto& [id, recording] : scan.recordings) {
    if (recording.manifest.video) counts.videoBytes += recording.manifest.video->bytes;
    countOrigin(recording.manifest, recording.filesMissing, counts);
  }
  countTranscription(scan, clampedAttempts(maxAttempts), queue, counts);
  const bool refining =
      processing && processing->enabled && (processing->cleanupModel || processing->summaryModel);
  if (refining) {
    const auto attempts = clampedAttempts(processing->maxAttempts);
    counts.failedProcessing =
        std::count_if(scan.recordings.begin(), scan.recordings.end(), [&](const auto& entry) {
          return refinementFailed(entry.second, *processing, attempts);
        });
  }
  return counts;
}

ArchiveCounts ArchiveCounts::unreadableArchive() {
  ArchiveCounts counts;
  counts.unreadable = true;
  return counts;
}

} // namespace velmora
