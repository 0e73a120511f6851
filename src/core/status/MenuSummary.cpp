/*
 * Picks the one state, headline and archive line for the top of the tray panel. `of` tests its
 * cases in a fixed order and returns at the first that holds: no snapshot yet, a running job, an
 * import, warnings that need attention, then whether a run ever took place. Counted progress is
 * worded by ProgressText, which in turn takes the job's name from `name` here, so a change to
 * those texts shows in both places.
 */
#include "core/status/MenuSummary.h"

#include "core/status/CountText.h"
#include "core/status/Snapshot.h"

#include <fmt/format.h>

#include <algorithm>

namespace velmora {

namespace {

MenuSummary busy(const Snapshot& snapshot, const JobProgress& progress) {
  auto text = ProgressText::of(progress);
  // Copied before `text` is moved into the result, because the summary holds the headline both on
  // its own and inside its progress.
  auto headline = text.headline;
  return {MenuSummary::State::busy, std::move(headline), MenuSummary::archiveLine(snapshot), std::move(text)};
}

} // namespace

MenuSummary MenuSummary::of(const std::optional<Snapshot>& snapshot, const std::vector<Warning>& warnings,
                            std::optional<JobKind> running, const std::optional<JobProgress>& progress,
                            const std::optional<JobProgress>& importing) {
  if (!snapshot) return {State::reading, "Reading…"};
  // Both branches return, so an import or a warning shows only while no job runs.
  if (running) {
    if (progress && progress->kind == *running) return busy(*snapshot, *progress);
    return {State::busy, std::string(name(*running)), archiveLine(*snapshot)};
  }
  if (importing) return busy(*snapshot, *importing);
  // Warnings that need no attention leave the state alone: three warnings of which one needs it
  // give "1 thing needs you".
  const auto attention = std::count_if(warnings.begin(), warnings.end(),
                                       [](const Warning& warning) { return warning.needsAttention; });
  if (attention == 1) return {State::attention, "1 thing needs you", archiveLine(*snapshot)};
  if (attention > 1)
    return {State::attention, fmt::format("{} things need you", attention), archiveLine(*snapshot)};
  if (snapshot->lastRun) return {State::upToDate, "Up to date", archiveLine(*snapshot)};
  return {State::noSync, "No sync yet", archiveLine(*snapshot)};
}

// ProgressText cuts a closing "…" off these texts to build its detail line, so a text ending in
// three dots would keep them there.
std::string_view MenuSummary::name(JobKind kind) {
  switch (kind) {
  case JobKind::sync:
    return "Syncing…";
  case JobKind::fullCheck:
    return "Full check running…";
  case JobKind::transcription:
    return "Transcribing…";
  case JobKind::retryFailed:
    return "Retrying failed transcriptions…";
  case JobKind::retranscribe:
    return "Transcribing again…";
  case JobKind::renderTranscripts:
    return "Updating transcripts…";
  case JobKind::unqueue:
    return "Updating the queue…";
  case JobKind::editRecording:
    return "Saving…";
  case JobKind::deleteRecordings:
    return "Moving to the Trash…";
  case JobKind::regenerateSummary:
    return "Summarising…";
  case JobKind::beginRecording:
    return "Starting the recording…";
  case JobKind::finishRecording:
    return "Saving the recording…";
  case JobKind::importRecordings:
    return "Importing audio…";
  case JobKind::login:
    return "Waiting for approval…";
  case JobKind::logout:
    return "Logging out…";
  case JobKind::saveModelKey:
    return "Checking the API key…";
  case JobKind::removeModelKey:
    return "Removing the API key…";
  case JobKind::saveStorageKey:
    return "Checking the storage key…";
  case JobKind::removeStorageKey:
    return "Removing the storage key…";
  }
  // Reached for a value that none of the cases names.
  return "Working…";
}

std::string MenuSummary::archiveLine(const Snapshot& snapshot) {
  auto line = fmt::format("{} · {} waiting", CountText::recordings(snapshot.archive.recordings),
                          snapshot.archive.waiting);
  // The balance part is left out whole when there is none; 2.46 hours read as "2.5".
  if (snapshot.balance) line += fmt::format(" · about {:.1f} hours left", snapshot.balance->hours);
  return line;
}

} // namespace velmora
