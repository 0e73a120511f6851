/*
 * Derives from the results a pass has collected its log line, the reason work was left undone, and
 * the summary a sync keeps. The texts go through the text providers in one shared order, so their
 * parts do not depend on how the maps are sorted. The phase summary also carries a callback that
 * works out the pause notices later, against the state it is then given.
 */
#include "core/refine/RefinePassReport.h"

#include "core/refine/RefineNotices.h"

#include <fmt/format.h>

namespace velmora {

// A provider without an entry was not checked and does not count as down.
std::set<ModelProvider> RefinePassReport::notRunning() const {
  std::set<ModelProvider> result;
  for (const auto& [provider, running] : modelServers)
    if (!running) result.insert(provider);
  return result;
}

std::string RefinePassReport::summaryLine() const {
  auto line = fmt::format("Processing: {} cleaned, {} summarised, {} waiting, {} failed, {} requests",
                          cleaned, summarised, waiting, failedIDs.size(), requests);
  const auto down = notRunning();
  // A provider can add two parts, one for its pause and one for its stopped server. Without
  // either, a cancelled pass may read "Processing: 3 cleaned, 2 summarised, 1 waiting, 0 failed, 5
  // requests; cancelled".
  for (const auto provider : modelProvidersOffering(ModelCapability::text)) {
    if (const auto pause = paused.find(provider); pause != paused.end())
      line += fmt::format("; {} paused ({})", rawValue(provider), rawValue(pause->second));
    if (down.contains(provider)) line += fmt::format("; {} not running", rawValue(provider));
  }
  if (cancelled) line += "; cancelled";
  return line;
}

std::optional<std::string> RefinePassReport::incomplete() const {
  std::vector<std::string> sentences;
  for (const auto provider : modelProvidersOffering(ModelCapability::text)) {
    const auto pause = paused.find(provider);
    if (pause == paused.end()) continue;
    // Every reason other than quota is worded as a rejected key, so a new pause reason needs its
    // own branch here.
    if (pause->second == Pause::quota)
      sentences.push_back(fmt::format("paused, the {} balance is used up", displayName(provider)));
    else
      sentences.push_back(fmt::format("paused, {} rejected the API key", displayName(provider)));
  }
  // Joined by id, so a recording counts once however often it failed: failed ids a and b with
  // failures for b and c give 3. The log line counts the failed ids alone and can show a smaller
  // number.
  std::set<std::string> failed(failedIDs.begin(), failedIDs.end());
  for (const auto& failure : failures) failed.insert(failure.id);
  if (!failed.empty())
    sentences.push_back(fmt::format("{} recording(s) failed cleanup or summary", failed.size()));
  // Waiting recordings, a stopped server or a cancellation do not by themselves make the pass
  // incomplete.
  if (sentences.empty()) return std::nullopt;
  return fmt::format("{}", fmt::join(sentences, "; "));
}

PhaseSummary RefinePassReport::phaseSummary() const {
  PhaseSummary summary;
  summary.counts = {{"cleaned", cleaned},
                    {"summarised", summarised},
                    {"processing_failed", static_cast<std::int64_t>(failedIDs.size())},
                    {"processing_waiting", waiting}};
  summary.failures = failures;
  summary.incomplete = incomplete();
  summary.cancelled = cancelled;
  summary.modelServers = modelServers;
  // Captures a copy of the report, because the callback may run after this object is gone.
  summary.notices = [report = *this](AppState& state) {
    return RefineNotices::events(state.processing, report);
  };
  return summary;
}

} // namespace velmora
