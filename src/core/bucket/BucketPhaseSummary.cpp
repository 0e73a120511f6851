/*
 * Adds up the reports of the phases that ran into one set of counters, failures and an optional
 * sentence on what stayed incomplete.
 */
#include "core/bucket/BucketPhaseSummary.h"

#include <fmt/format.h>

#include <algorithm>

namespace velmora {

BucketPhaseSummary::BucketPhaseSummary(std::optional<BucketPassReport> pull,
                                       std::optional<BucketPassReport> push)
    : pull(std::move(pull)), push(std::move(push)) {
  std::int64_t uploaded = 0, downloaded = 0, conflicts = 0, heldBack = 0, inboxFailed = 0, repaired = 0;
  std::vector<std::string> failedIDs;
  std::vector<std::string> sentences;
  // The parameters hide the members of the same name and have been moved from, hence this->. Pull
  // comes first, which sets the order of failures and sentences.
  for (const auto* report : {&this->pull, &this->push}) {
    if (!*report) continue;
    const auto& phase = **report;
    uploaded += phase.uploaded;
    downloaded += phase.downloaded;
    conflicts += phase.conflicts;
    heldBack += phase.tombstonesHeldBack;
    inboxFailed += phase.inboxFailed;
    // Counts phases, not repairs, so the sum is at most 2.
    repaired += phase.stateRepaired ? 1 : 0;
    failures.insert(failures.end(), phase.failures.begin(), phase.failures.end());
    failures.insert(failures.end(), phase.unsafe.begin(), phase.unsafe.end());
    // A recording uncopied in both phases counts once in storage_failed, though its entries in
    // failures stay separate.
    for (const auto& id : phase.uncopiedIDs())
      if (std::find(failedIDs.begin(), failedIDs.end(), id) == failedIDs.end()) failedIDs.push_back(id);
    if (auto sentence = phase.incomplete()) sentences.push_back(std::move(*sentence));
  }
  counts = {{"uploaded", uploaded},
            {"downloaded", downloaded},
            {"storage_conflicts", conflicts},
            {"storage_failed", static_cast<std::int64_t>(failedIDs.size())}};
  if (heldBack > 0) counts["storage_held_back"] = heldBack;
  if (inboxFailed > 0) counts["storage_inbox_failed"] = inboxFailed;
  if (repaired > 0) counts["storage_state_repaired"] = repaired;
  // Left empty when no phase was incomplete; two sentences are joined by "; ".
  if (!sentences.empty()) incomplete = fmt::format("{}", fmt::join(sentences, "; "));
}

} // namespace velmora
