/*
 * Condenses a run's summary into the few values the status shows and words them. The exit code
 * becomes the outcome text, and the named counters become optional notes that are left out when
 * there is nothing to tell.
 */
#include "core/status/LastRunInfo.h"

#include "core/settings/RunSummary.h"
#include "core/status/CountText.h"

#include <fmt/format.h>

namespace velmora {

LastRunInfo LastRunInfo::of(const RunSummary& summary) {
  // The values fill the fields by position, so their order must follow the declaration; swapping
  // the two times would still compile.
  return {summary.startedAt,
          summary.finishedAt,
          summary.exitCode,
          summary.counts,
          static_cast<std::int64_t>(summary.failures.size()),
          summary.error.has_value()};
}

std::string LastRunInfo::outcomeText() const {
  const auto known = outcome();
  if (!known) return fmt::format("exit code {}", exitCode);
  switch (*known) {
  case Outcome::success:
    return "ok";
  case Outcome::failure:
    return "ended with an error";
  case Outcome::notAuthenticated:
    return "Plaud session expired";
  case Outcome::unavailable:
    return "Plaud unreachable";
  case Outcome::partialSync:
    return "some recordings failed";
  case Outcome::locked:
    return "another sync was running";
  case Outcome::transcriptionIncomplete:
    return "transcription incomplete";
  }
  // Reached only if an outcome has no case above.
  return fmt::format("exit code {}", exitCode);
}

std::int64_t LastRunInfo::count(const std::string& name) const {
  const auto found = counts.find(name);
  return found == counts.end() ? 0 : found->second;
}

std::optional<std::string> LastRunInfo::trashedNote() const {
  const auto trashed = count("trashed");
  if (trashed < 1) return std::nullopt;
  return CountText::recordings(trashed) + " moved to the Trash";
}

std::optional<std::string> LastRunInfo::storageNote() const {
  const auto uploaded = count("uploaded");
  const auto downloaded = count("downloaded");
  const auto conflicts = count("storage_conflicts");
  // Conflicts alone are enough for a note: 0, 0 and 2 give "0 uploaded, 0 downloaded, 2
  // conflicts".
  if (uploaded + downloaded + conflicts < 1) return std::nullopt;
  auto note = fmt::format("{} uploaded, {} downloaded", uploaded, downloaded);
  if (conflicts == 1) note += ", 1 conflict";
  if (conflicts > 1) note += fmt::format(", {} conflicts", conflicts);
  return note;
}

std::vector<std::string> LastRunInfo::notes() const {
  std::vector<std::string> notes;
  // The loop variable is a copy because elements of an initializer list are const and could not be
  // moved from.
  for (auto note : {trashedNote(), storageNote()})
    if (note) notes.push_back(std::move(*note));
  return notes;
}

} // namespace velmora
