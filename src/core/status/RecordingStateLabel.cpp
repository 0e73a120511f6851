/*
 * Picks the one text and tone shown for a recording's row. The constructor tests the running job
 * first, then the transcription state, and leaves only the remaining rows to processingLabel,
 * which words the state of cleanup and summary. The current time matters only for a retry, whose
 * moment is written by time().
 */
#include "core/status/RecordingStateLabel.h"

#include "core/status/LocalTimeText.h"
#include "core/status/ProgressText.h"

namespace velmora {

namespace {

using Kind = RecordingRow::Processing::Kind;
using Tone = RecordingStateLabel::Tone;

RecordingStateLabel processingLabel(const RecordingRow::Processing& processing, Timestamp now,
                                    std::string_view timeZone) {
  switch (processing.kind) {
  case Kind::off:
    return {"Transcribed", Tone::normal};
  case Kind::upToDate:
    return {"Up to date", Tone::done};
  case Kind::waitingForCleanup:
    return {"Waiting for cleanup", Tone::normal};
  case Kind::waitingForSummary:
    return {"Waiting for summary", Tone::normal};
  case Kind::paused:
    return {"Paused", Tone::normal};
  case Kind::cleanupFailed:
    return {"Cleanup failed", Tone::danger};
  case Kind::summaryFailed:
    return {"Summary failed", Tone::danger};
  case Kind::retry:
    // With a retry set for 14:30, a look at 14:29 gives "Retry at 14:30" and one at 14:30 itself
    // gives "Retry due".
    if (now < processing.at)
      return {"Retry at " + RecordingStateLabel::time(processing.at, now, timeZone), Tone::normal};
    return {"Retry due", Tone::normal};
  }
  return {"Transcribed", Tone::normal};
}

} // namespace

RecordingStateLabel::RecordingStateLabel(const RecordingRow& row, const std::optional<JobProgress>& progress,
                                         Timestamp now, std::string_view timeZone) {
  // The step must belong to this row: a job at work on another recording leaves this row to its
  // own state. Job and step may each be absent, so both are tested before the ID is read.
  if (progress && progress->step && progress->step->recordingID == row.id)
    *this = {ProgressText::active(progress->step->phase, progress->kind), Tone::active};
  else if (row.state == RecordingRow::State::queued)
    *this = {"Queued", Tone::normal};
  else if (row.state == RecordingRow::State::failed)
    *this = {"Transcription failed", Tone::danger};
  else if (row.state == RecordingRow::State::waiting)
    *this = {"Waiting for transcription", Tone::normal};
  else
    *this = processingLabel(row.processing, now, timeZone);
}

std::string RecordingStateLabel::time(Timestamp time, Timestamp now, std::string_view timeZone) {
  return localTimeText(time, now, timeZone, "HH:mm", "y-MM-dd HH:mm");
}

} // namespace velmora
