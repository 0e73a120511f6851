/*
 * Words a job's progress as headline, detail and fraction. `of` hands a counted step to
 * `stepText`, which joins the phase's verb with the job's name from MenuSummary; without a step
 * only that name is shown. Counters are capped at their totals before they are shown, so a count
 * that runs ahead still reads sensibly.
 */
#include "core/status/ProgressText.h"

#include "core/speech/SpeechModelStatus.h"
#include "core/status/MenuSummary.h"

#include <fmt/format.h>

#include <algorithm>

namespace velmora {

namespace {

constexpr std::string_view ellipsis = "…";

std::string withoutEllipsis(std::string_view text) {
  if (text.ends_with(ellipsis)) text.remove_suffix(ellipsis.size());
  return std::string(text);
}

// The cast needs a value of at least 0, which the caller ensures: it clamps the bytes done and
// leaves out totals below 1.
std::string byteText(std::int64_t bytes) {
  return SpeechModelStatus::size(static_cast<std::uint64_t>(bytes));
}

// The part and byte counters of the recording in hand: the part only from
// two parts on.
std::string recordingCounters(const PassProgress& step) {
  std::string text;
  // `done` counts finished parts, so the part in hand is one more, capped at the total: 1 of 3
  // done reads "(part 2 of 3)", 3 of 3 done "(part 3 of 3)".
  if (step.part && step.part->total >= 2)
    text +=
        fmt::format(" (part {} of {})", std::min(step.part->done + 1, step.part->total), step.part->total);
  if (step.bytes && step.bytes->total >= 1)
    text +=
        fmt::format(" ({} of {})", byteText(std::clamp<std::int64_t>(step.bytes->done, 0, step.bytes->total)),
                    byteText(step.bytes->total));
  return text;
}

// Divides by `step.total`, so the caller must have ruled out 0. With 2 of 4 items done and 1 of 2
// parts of the next, the result is (2 + 0.5) / 4 = 0.625. The clamp matters when all items are
// done but a part count remains, which would exceed 1.
double fractionOf(const PassProgress& step) {
  double part = 0;
  if (step.recordingID && step.part && step.part->total >= 1)
    part = static_cast<double>(std::min(step.part->done, step.part->total)) / step.part->total;
  const double fraction = (std::min(step.done, step.total) + part) / step.total;
  return std::clamp(fraction, 0.0, 1.0);
}

ProgressText stepText(const PassProgress& step, JobKind kind) {
  const auto base = withoutEllipsis(MenuSummary::name(kind));
  const auto verb = ProgressText::verb(step.phase, kind);
  // Without a total there is nothing to count, so the fraction stays none and the division is
  // never reached.
  if (step.total <= 0) return {verb, base};
  // The headline numbers the item in hand and the detail those finished: 2 of 5 done gives
  // "Transcribing 3 of 5" above "2 of 5 done".
  auto headline = fmt::format("{} {} of {}", verb, std::min(step.done + 1, step.total), step.total);
  if (step.recordingID) headline += recordingCounters(step);
  return {std::move(headline),
          fmt::format("{} · {} of {} done", base, std::min(step.done, step.total), step.total),
          fractionOf(step)};
}

} // namespace

ProgressText ProgressText::of(const JobProgress& progress) {
  auto text = progress.step ? stepText(*progress.step, progress.kind)
                            : ProgressText{std::string(MenuSummary::name(progress.kind))};
  // Only the detail is replaced; headline and fraction go on showing the work that still runs.
  if (progress.stopping) text.detail = std::string(stopping);
  return text;
}

std::string ProgressText::active(JobPhase phase, JobKind kind) {
  return verb(phase, kind) + std::string(ellipsis);
}

std::string ProgressText::verb(JobPhase phase, JobKind kind) {
  switch (phase) {
  case JobPhase::downloading:
    // The one phase whose verb depends on the job.
    return kind == JobKind::fullCheck ? "Checking" : "Downloading";
  case JobPhase::transcribing:
    return "Transcribing";
  case JobPhase::cleaningUp:
    return "Cleaning up";
  case JobPhase::summarising:
    return "Summarising";
  case JobPhase::namingFolders:
    return "Naming folders";
  case JobPhase::pullingFromStorage:
    return "Downloading from storage";
  case JobPhase::pushingToStorage:
    return "Uploading to storage";
  case JobPhase::importingFromStorage:
    return "Importing from storage";
  case JobPhase::importing:
    return "Importing";
  }
  return "Working";
}

} // namespace velmora
