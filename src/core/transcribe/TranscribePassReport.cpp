/*
 * Turns the counters and flags of a finished pass into text and into the sync run's phase summary.
 * The methods only read the report and work out their answers afresh on every call, and
 * phaseSummary takes its reason from incomplete. A pause outranks failed recordings as the reason
 * for unfinished work.
 */
#include "core/transcribe/TranscribePassReport.h"

#include <fmt/format.h>

#include <algorithm>

namespace velmora {

std::int64_t TranscribePassReport::upToDate() const {
  return std::count_if(actions.begin(), actions.end(), [](const TranscribeAction& action) {
    const auto* skip = std::get_if<TranscribeAction::Skip>(&action.value);
    return skip && skip->reason == TranscribeAction::SkipReason::upToDate;
  });
}

std::string TranscribePassReport::summaryLine() const {
  auto line = fmt::format("Transcription: {} new, {} up to date, {} waiting, {} failed", transcribed,
                          upToDate(), waiting, failedIDs.size());
  if (paused == Pause::key)
    line += "; paused: API key rejected";
  else if (paused == Pause::quota)
    line += fmt::format("; paused: {} balance used up", provider ? displayName(*provider) : "-");
  if (engineUnavailable) line += "; the speech model is not downloaded";
  // Compared with false because the optional has three states: empty, when the model was not
  // tried, is not equal to false and adds nothing.
  if (speechModelLoads == false) line += "; the speech model cannot be loaded";
  if (cancelled) line += "; cancelled";
  return line;
}

std::optional<std::string> TranscribePassReport::incomplete() const {
  const auto name = provider ? displayName(*provider) : "-";
  if (paused == Pause::key) return fmt::format("paused, {} rejected the API key", name);
  if (paused == Pause::quota) return fmt::format("paused, the {} balance is used up", name);
  // A set, since a final failure stands in both lists and must count once: failedIDs a and b with
  // failures of b and c give 3.
  std::set<std::string> failed(failedIDs.begin(), failedIDs.end());
  for (const auto& failure : failures) failed.insert(failure.id);
  if (failed.empty()) return std::nullopt;
  return fmt::format("{} recording(s) failed", failed.size());
}

PhaseSummary TranscribePassReport::phaseSummary() const {
  PhaseSummary summary;
  summary.counts = {{"transcribed", transcribed},
                    {"transcription_failed", static_cast<std::int64_t>(failedIDs.size())},
                    {"transcription_waiting", waiting}};
  summary.failures = failures;
  summary.incomplete = incomplete();
  summary.cancelled = cancelled;
  summary.speechModelLoads = speechModelLoads;
  return summary;
}

} // namespace velmora
