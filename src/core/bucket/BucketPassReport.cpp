/*
 * Turns the tallies of a finished phase into ID lists, an optional text on what was left undone,
 * and one log line. Both texts count failures through the same merged list, so they agree on how
 * many recordings were not copied. Nothing here changes the report.
 */
#include "core/bucket/BucketPassReport.h"

#include <fmt/format.h>

#include <algorithm>

namespace velmora {

namespace {

// Checks against what the list already holds, so a second call merges without repeats; the linear
// search keeps first-seen order.
void appendOnce(std::vector<std::string>& ids, const std::vector<RunFailure>& failures) {
  for (const auto& failure : failures)
    if (std::find(ids.begin(), ids.end(), failure.id) == ids.end()) ids.push_back(failure.id);
}

} // namespace

std::vector<std::string> BucketPassReport::failedIDs() const {
  std::vector<std::string> ids;
  appendOnce(ids, failures);
  return ids;
}

std::vector<std::string> BucketPassReport::uncopiedIDs() const {
  std::vector<std::string> ids;
  // Failures a, b, a and then unsafe b, c give a, b, c: three recordings, though five entries.
  appendOnce(ids, failures);
  appendOnce(ids, unsafe);
  return ids;
}

std::optional<std::string> BucketPassReport::incomplete() const {
  std::vector<std::string> sentences;
  // A skipped phase counts as incomplete only when its problem is a pause. Waiting actions, a
  // cancellation or refused inbox files alone give no sentence.
  if (problem && (!skipped || problem->pause()))
    sentences.push_back("storage stopped: " + problem->description());
  if (const auto uncopied = uncopiedIDs(); !uncopied.empty())
    sentences.push_back(fmt::format("{} recording(s) could not be copied to the storage", uncopied.size()));
  if (inboxFailed > 0)
    sentences.push_back(fmt::format("{} inbox file(s) could not be imported", inboxFailed));
  if (stateRepaired)
    sentences.push_back("the storage state file was damaged and has been repaired; the damaged copy is kept "
                        "beside it");
  if (sentences.empty()) return std::nullopt;
  return fmt::format("{}", fmt::join(sentences, "; "));
}

std::string BucketPassReport::summaryLine() const {
  auto line = fmt::format("Storage {}: {} uploaded, {} downloaded, {} conflicts, {} failed, {} waiting",
                          rawValue(phase), uploaded, downloaded, conflicts, uncopiedIDs().size(), waiting);
  // Leaves zero counts out of the line; the five counts before it are printed even at zero.
  const auto add = [&](bool holds, std::int64_t count, std::string_view words) {
    if (holds) line += fmt::format(", {} {}", count, words);
  };
  add(!trashed.empty(), static_cast<std::int64_t>(trashed.size()), "trashed");
  add(tombstonesWritten > 0, tombstonesWritten, "deletions written");
  add(tombstonesHeldBack > 0, tombstonesHeldBack, "deletions held back");
  add(!imported.empty(), static_cast<std::int64_t>(imported.size()), "imported from the inbox");
  add(inboxRefused > 0, inboxRefused, "inbox files not imported");
  add(inboxFailed > 0, inboxFailed, "inbox files failed");
  add(inboxDeleted > 0, inboxDeleted, "inbox files deleted");
  if (stateRepaired) line += "; the damaged state file was repaired";
  // Unlike in incomplete(), the problem is named here even when the phase was skipped without a
  // pause.
  if (problem) line += "; stopped: " + problem->description();
  if (cancelled) line += "; cancelled";
  return line;
}

} // namespace velmora
