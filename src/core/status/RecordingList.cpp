/*
 * Builds the rows of the recordings pane from an archive scan, the planners' decisions and the
 * state file. The loads differ in where the scan and the transcripts found not current come from:
 * a fresh scan, the caches, or what the caches last saw; all of them end in `rowsOf`. Those that
 * use the caches also return the Basis of their rows, which the caller hands to `check` so that
 * rows that still stand are not made again. Speakers' labels come later, row by row, through
 * `withSpeakers`; until then a row has only what `keepVoices` took from its predecessor.
 */
#include "core/status/RecordingList.h"

#include "core/archive/Archive.h"
#include "core/archive/ArchiveScanCache.h"
#include "core/refine/RefinePlanner.h"
#include "core/settings/AttemptLimit.h"
#include "core/settings/Config.h"
#include "core/settings/StateStore.h"
#include "core/status/ArchiveLooksCache.h"
#include "core/status/Snapshot.h"
#include "core/transcribe/TranscribePlanner.h"

#include <algorithm>
#include <chrono>
#include <set>

namespace velmora::RecordingList {

namespace {

using Kind = RecordingRow::Processing::Kind;
using Decision = RefineDecision::Kind;
using Hold = RefineDecision::HoldReason;

std::set<std::string> failedTranscriptions(const std::vector<TranscriptionCandidate>& candidates,
                                           const std::vector<std::string>& queue, std::int64_t maxAttempts) {
  TranscribePlanOptions options;
  // Queued recordings are planned as forced, so the planner's answer takes the queue into account.
  options.forced = std::set<std::string>(queue.begin(), queue.end());
  options.maxAttempts = clampedAttempts(maxAttempts);
  // At the epoch every retry lies ahead, so only final failures count. One
  // candidate at a time, as the plan decides them, without its sorted copy of them all.
  std::set<std::string> failed;
  for (const auto& candidate : candidates)
    if (TranscribePlanner::decide(candidate, options, Timestamp::unixEpoch).kind() ==
        TranscribeAction::Kind::failed)
      failed.insert(candidate.id);
  return failed;
}

// The kind is tested along with the reason, so a reason counts only on a decision that is held.
bool isHeld(const RefineDecision& decision, Hold reason) {
  return decision.kind == Decision::held && decision.holdReason == reason;
}

bool isCurrent(const RefineDecision& decision) {
  return decision.kind == Decision::skip && decision.skipReason == RefineDecision::SkipReason::current;
}

std::optional<SpeakerVoices> readVoices(const RecordingRow::SpeakerSource& source) {
  // Only the raw file is set; the entry's other fields keep their defaults.
  TranscriptEntry entry;
  entry.rawFile = source.rawFile;
  // Only an unusable transcript turns into no voices; any other exception goes on to the caller.
  try {
    return SpeakerVoices::of(StoredTranscript::read(source.folder, entry));
  } catch (const StoredTranscript::Unusable&) {
    return std::nullopt;
  }
}

void setVoices(RecordingRow& row, SpeakerVoices voices) {
  // Both counts are taken before the voices are moved into the row. They replace the speaker count
  // that `addTranscript` took from the manifest.
  row.speakers = static_cast<std::int64_t>(voices.speakers.count());
  row.unidentified = static_cast<std::int64_t>(voices.speakers.numbers.size());
  row.voices = std::move(voices);
}

RecordingRow rowOf(const TranscriptionCandidate& candidate, const LocalRecording& recording,
                   RecordingRow::State state, RecordingRow::Processing processing) {
  const auto& manifest = recording.manifest;
  RecordingRow row;
  row.id = candidate.id;
  row.startAt = candidate.startAt;
  row.durationMs = candidate.durationMs;
  row.state = state;
  row.processing = processing;
  row.title = manifest.displayTitle();
  // Inferred from absence: a manifest that names an origin clears the flag.
  row.isFromPlaud = !manifest.origin;
  return row;
}

// What the scan holds of the transcript; the voices and labels of the
// previous row while its transcript is the same, until the row is shown.
void addTranscript(RecordingRow& row, const LocalRecording& recording,
                   const std::map<std::string, const RecordingRow*>& previous) {
  // Not checked here: `rowsOf` calls this only when the manifest holds a transcript.
  const auto& transcript = *recording.manifest.transcript;
  row.speakers = transcript.speakers;
  // Must be set before `keepVoices` below, which compares it with the earlier row's time and would
  // otherwise keep nothing.
  row.transcribedAt = transcript.transcribedAt;
  row.speakerSource = RecordingRow::SpeakerSource{recording.dir.native(), transcript.rawFile};
  const auto earlier = previous.find(row.id);
  if (earlier != previous.end()) keepVoices(row, *earlier->second);
}

// What refinement shows of each recording, and the first moment after `now`
// at which a step's wait for its next attempt ends.
struct Refinement {
  std::map<std::string, RecordingRow::Processing> states;
  std::optional<Timestamp> changesAt;
};

Refinement refinementOf(const ArchiveScan& scan, const std::optional<ProcessingSettings>& processing,
                        const std::map<ModelProvider, Pause>& paused, Timestamp now) {
  // The empty result makes `rowsOf` show refinement as off in each row and leaves no moment at
  // which the rows would change.
  if (!processing || !processing->enabled || (!processing->cleanupModel && !processing->summaryModel))
    return {};
  RefinePlanOptions options;
  options.cleanup = processing->cleanupModel;
  options.summary = processing->summaryModel;
  // No step is held for a missing key here: the list shows where the work stands.
  for (const auto provider : modelProvidersOffering(ModelCapability::text)) options.ready.insert(provider);
  options.paused = paused;
  options.maxAttempts = clampedAttempts(processing->maxAttempts);
  Refinement refinement;
  for (const auto& action :
       RefinePlanner::plan(RefinePlanner::recordedCandidates(scan.recordings), options, now)) {
    refinement.states[action.id] = RecordingList::processing(action);
    // Keeps the earliest end over both steps of every recording: waits until 10:05 and 10:02 give
    // 10:02, after which the rows can no longer be taken as they are.
    for (const auto* step : {&action.cleanup, &action.summary})
      if (step->kind == Decision::wait && (!refinement.changesAt || step->until < *refinement.changesAt))
        refinement.changesAt = step->until;
  }
  return refinement;
}

// The rows, and the first moment after theirs at which a refinement's wait ends.
struct MadeRows {
  std::vector<RecordingRow> rows;
  std::optional<Timestamp> changesAt;
};

MadeRows rowsOf(const ArchiveScan& scan, const std::vector<TranscriptionCandidate>& candidates,
                const std::vector<std::string>& queue, std::int64_t maxAttempts,
                const std::optional<ProcessingSettings>& processing,
                const std::map<ModelProvider, Pause>& paused, Timestamp now,
                const std::vector<RecordingRow>& previous) {
  const auto failed = failedTranscriptions(candidates, queue, maxAttempts);
  const std::set<std::string> queued(queue.begin(), queue.end());
  const auto refinement = refinementOf(scan, processing, paused, now);
  std::map<std::string, const RecordingRow*> earlier;
  // The map points into `previous`, which must stay unchanged while the rows are made. Of two rows
  // with one id the first counts.
  for (const auto& row : previous) earlier.emplace(row.id, &row);

  // Newest first, put in order before the rows are made: the candidates are lighter to move.
  std::vector<std::pair<const TranscriptionCandidate*, const LocalRecording*>> listed;
  // Holds pointers into the candidates and the scan, so neither may change before the rows are
  // made.
  listed.reserve(candidates.size());
  for (const auto& candidate : candidates) {
    const auto recording = scan.recordings.find(candidate.id);
    // A recording still being written, or whose audio is gone, has nothing to list yet.
    if (candidate.audioSHA256 && recording != scan.recordings.end())
      listed.emplace_back(&candidate, &recording->second);
  }
  std::stable_sort(listed.begin(), listed.end(), [](const auto& a, const auto& b) {
    // Equal starts are ordered by id, so such recordings do not change places from one load to the
    // next.
    if (a.first->startAt != b.first->startAt) return a.first->startAt > b.first->startAt;
    return a.first->id < b.first->id;
  });

  std::vector<RecordingRow> result;
  result.reserve(listed.size());
  for (const auto& [candidatePointer, recordingPointer] : listed) {
    const auto& candidate = *candidatePointer;
    const auto& recording = *recordingPointer;
    // Both are needed: a transcript of earlier audio is still in the manifest but not current, so
    // its recording shows as waiting and without speakers.
    const bool transcribed = candidate.transcriptCurrent && recording.manifest.transcript;
    // The order settles overlaps: failed wins over queued, and queued over what the transcript
    // says. A transcribed recording queued again shows as queued, yet still gets its speakers
    // below.
    const auto state = failed.contains(candidate.id)   ? RecordingRow::State::failed
                       : queued.contains(candidate.id) ? RecordingRow::State::queued
                       : !transcribed                  ? RecordingRow::State::waiting
                                                       : RecordingRow::State::none;
    const auto refined = refinement.states.find(candidate.id);
    auto row =
        rowOf(candidate, recording, state,
              refined != refinement.states.end() ? refined->second : RecordingRow::Processing::of(Kind::off));
    if (transcribed) addTranscript(row, recording, earlier);
    result.push_back(std::move(row));
  }
  return {std::move(result), refinement.changesAt};
}

AppState stateOf(const Config& config) { return StateStore(config.paths.state()).peek(); }

// Filled by position, so the values must follow the order of the fields in Basis::Sources.
// `changesAt` stays none until `pictureOf` has made the rows.
Basis basisOf(ArchiveScanCache::Generation generation, std::set<std::string> transcriptsNotCurrent,
              const AppState& state, const Config& config, Timestamp now) {
  return {{generation, std::move(transcriptsNotCurrent), state.transcription.retranscribe,
           config.transcription().maxAttempts, config.processing(), state.processing.paused},
          now};
}

MadeRows rowsOf(const ArchiveScan& scan, const std::vector<TranscriptionCandidate>& candidates,
                const Basis& basis, const std::vector<RecordingRow>& previous) {
  const auto& sources = basis.sources;
  return rowsOf(scan, candidates, sources.queue, sources.maxAttempts, sources.processing, sources.paused,
                basis.now, previous);
}

// The candidates as the looks of the basis found them.
Picture pictureOf(const ArchiveScan& scan, Basis basis, const std::vector<RecordingRow>& previous) {
  auto made =
      rowsOf(scan, TranscribePlanner::candidates(scan.recordings, basis.sources.transcriptsNotCurrent), basis,
             previous);
  // Set only now because it results from making the rows, which read the basis; the basis is moved
  // into the picture last.
  basis.changesAt = made.changesAt;
  return {std::move(made.rows), std::move(basis)};
}

// The archive checked through the caches, with the state file read after the scan.
struct Checked {
  std::shared_ptr<const ArchiveScan> scan;
  Basis basis;
};

Checked checked(const Config& config, std::string_view timeZone, Timestamp now, const ArchiveCaches& caches,
                std::chrono::steady_clock::time_point askedAt) {
  auto scanned = caches.scans.scanned(Archive(config.paths.archive, std::string(timeZone)), askedAt, nullptr,
                                      ArchiveScanCache::Reader::shows);
  const auto state = stateOf(config);
  // Takes both the scan and the state, so it follows them; the basis then records the very state
  // that the looks were given.
  auto looks = Snapshot::archiveLooks(config, state, scanned, caches.storedStates, caches.looks, askedAt);
  // Only the scan pointer is moved out, so the generation can still be read after it. The pointer
  // keeps the scan alive for the rows made later.
  return {std::move(scanned.scan),
          basisOf(scanned.generation, std::move(looks.transcriptsNotCurrent), state, config, now)};
}

} // namespace

bool Basis::standsFor(const Basis& later) const {
  // Rows made at 10:00 with a wait ending at 10:05 stand at 10:04 but not at 10:05. A `later` that
  // lies before `now`, as after the clock was set back, is refused too. The `changesAt` of `later`
  // is not compared, since `check` passes a basis no rows were made from yet.
  const bool noWaitEnded = now <= later.now && (!changesAt || later.now < *changesAt);
  return sources == later.sources && noWaitEnded;
}

std::vector<RecordingRow> load(const Config& config, std::string_view timeZone, Timestamp now,
                               const std::vector<RecordingRow>& previous) {
  const auto scan = Archive(config.paths.archive, std::string(timeZone)).scan();
  // Generation 0 and the empty set have no effect: `rowsOf` reads neither from the basis, and the
  // basis is dropped once the rows are made.
  return rowsOf(scan, TranscribePlanner::candidates(scan.recordings),
                basisOf(0, {}, stateOf(config), config, now), previous)
      .rows;
}

Picture load(const Config& config, std::string_view timeZone, Timestamp now,
             const std::vector<RecordingRow>& previous, const ArchiveCaches& caches,
             std::chrono::steady_clock::time_point askedAt) {
  auto found = checked(config, timeZone, now, caches, askedAt);
  return pictureOf(*found.scan, std::move(found.basis), previous);
}

std::optional<Picture> asLastSeen(const Config& config, std::string_view timeZone, Timestamp now,
                                  const ArchiveCaches& caches) {
  const auto seen = caches.scans.asLastSeen(Archive(config.paths.archive, std::string(timeZone)));
  if (!seen.scan) return std::nullopt;
  // With nothing kept for this generation the set is empty, so no transcript is marked as not
  // current.
  auto notCurrent = caches.looks.lastTranscriptsNotCurrent(seen.generation).value_or(std::set<std::string>{});
  // No previous rows are passed, so these carry no voices or labels until `withSpeakers` reads
  // them.
  return pictureOf(*seen.scan, basisOf(seen.generation, std::move(notCurrent), stateOf(config), config, now),
                   {});
}

std::optional<Picture> check(const Config& config, std::string_view timeZone, Timestamp now,
                             const std::vector<RecordingRow>& previous, const ArchiveCaches& caches,
                             const Basis& shown, std::chrono::steady_clock::time_point askedAt) {
  // The archive check and the read of the state file take place in any case; what an unchanged
  // basis spares is planning and making the rows.
  auto found = checked(config, timeZone, now, caches, askedAt);
  if (shown.standsFor(found.basis)) return std::nullopt;
  return pictureOf(*found.scan, std::move(found.basis), previous);
}

std::vector<RecordingRow> rows(const ArchiveScan& scan, const std::vector<std::string>& queue,
                               std::int64_t maxAttempts, const std::optional<ProcessingSettings>& processing,
                               const std::map<ModelProvider, Pause>& paused, Timestamp now,
                               const std::vector<RecordingRow>& previous) {
  return rowsOf(scan, TranscribePlanner::candidates(scan.recordings), queue, maxAttempts, processing, paused,
                now, previous)
      .rows;
}

void keepVoices(RecordingRow& row, const RecordingRow& earlier) {
  // The time of transcription stands for the transcript's identity. A new transcript has another
  // time and leaves the row with the manifest's count until its voices are read.
  if (!earlier.transcribedAt || earlier.transcribedAt != row.transcribedAt || !earlier.voices) return;
  setVoices(row, *earlier.voices);
  row.speakerNames = earlier.speakerNames;
}

RecordingRow withSpeakers(RecordingRow row, const std::map<std::string, std::string>& names) {
  if (!row.speakerSource) return row;
  // When the read fails the voices stay none, so the labels below are skipped and the speaker
  // count from the manifest remains.
  if (!row.voices)
    if (auto voices = readVoices(*row.speakerSource)) setVoices(row, std::move(*voices));
  if (row.voices)
    row.speakerNames = row.voices->labels(names, TranscriptEdits::load(row.speakerSource->folder));
  return row;
}

std::map<std::string, RecordingRow::Processing>
processingStates(const ArchiveScan& scan, const std::optional<ProcessingSettings>& processing,
                 const std::map<ModelProvider, Pause>& paused, Timestamp now) {
  return refinementOf(scan, processing, paused, now).states;
}

// Reduces the two steps' decisions to one state; the first test that holds wins. Failures come
// before waits, waits before pauses, pauses before open work, and up to date comes near the end. A
// cleanup that waits beside a summary that failed shows the failure; a current cleanup beside a
// summary due to run shows as waiting for the summary.
RecordingRow::Processing processing(const RefineAction& action) {
  const auto& cleanup = action.cleanup;
  const auto& summary = action.summary;
  using P = RecordingRow::Processing;
  if (cleanup.kind == Decision::failed) return P::of(Kind::cleanupFailed);
  if (summary.kind == Decision::failed) return P::of(Kind::summaryFailed);
  // Tested before the single waits, which would show the cleanup's moment even when the summary's
  // is earlier: 10:05 and 10:02 give 10:02.
  if (cleanup.kind == Decision::wait && summary.kind == Decision::wait)
    return P::retry(std::min(cleanup.until, summary.until));
  if (cleanup.kind == Decision::wait) return P::retry(cleanup.until);
  if (summary.kind == Decision::wait) return P::retry(summary.until);
  if (isHeld(cleanup, Hold::paused) || isHeld(summary, Hold::paused)) return P::of(Kind::paused);
  // A missing key shows the same as work about to run, so the row says which step is open, not
  // what holds it.
  if (cleanup.kind == Decision::run || isHeld(cleanup, Hold::noKey)) return P::of(Kind::waitingForCleanup);
  if (isHeld(summary, Hold::noKey) || summary.kind == Decision::run) return P::of(Kind::waitingForSummary);
  // A summary held for the cleanup names the cleanup, the step that has to come first.
  if (isHeld(summary, Hold::cleanup)) return P::of(Kind::waitingForCleanup);
  // One current step is enough, so a recording with only one of the two steps in use can still be
  // up to date.
  if (isCurrent(cleanup) || isCurrent(summary)) return P::of(Kind::upToDate);
  // Left over when neither step is open or current, as when both are skipped for other reasons.
  return P::of(Kind::off);
}

} // namespace velmora::RecordingList
