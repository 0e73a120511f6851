// The diagnostics line that names the recordings the last sync left out of
// the storage until the user acts, and why.
#include "core/status/Diagnostics.h"

#include "core/archive/Archive.h"
#include "core/bucket/BucketLeftOut.h"
#include "core/settings/StateStore.h"
#include "core/status/CountText.h"

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace velmora::Diagnostics {

namespace {

// The first text of each recording the last run left out, in the run's order.
std::vector<RunFailure> leftOutByTheLastRun(const Config& config) {
  // Read only: an unreadable state file counts as no last run and stays where it is.
  const auto state = StateStore(config.paths.state()).peek();
  std::vector<RunFailure> leftOut;
  if (!state.lastRun) return leftOut;
  for (const auto& failure : state.lastRun->failures) {
    if (!BucketLeftOut::untilTheUserActs(failure.error)) continue;
    if (std::ranges::none_of(leftOut, [&](const RunFailure& known) { return known.id == failure.id; }))
      leftOut.push_back(failure);
  }
  return leftOut;
}

// What the user knows each recording by: its title and its folder in the
// archive; the ID alone for one that is not in the archive.
std::map<std::string, std::string> namesOf(const Config& config, const std::vector<RunFailure>& leftOut) {
  std::map<std::string, std::string> names;
  for (const auto& failure : leftOut) names.emplace(failure.id, failure.id);
  ArchiveScan scan;
  try {
    // A scan reads no calendar: any time zone finds the same folders.
    scan = Archive(config.paths.archive, "UTC").scan();
  } catch (...) {
    return names;
  }
  for (auto& [id, name] : names) {
    const auto found = scan.recordings.find(id);
    if (found == scan.recordings.end()) continue;
    const auto folder = found->second.dir.path().lexically_relative(config.paths.archive).string();
    const auto title = found->second.manifest.displayTitle();
    name = title && !title->empty() ? fmt::format("\"{}\" in {}", *title, folder) : folder;
  }
  return names;
}

} // namespace

std::optional<DiagnosticCheck> notCopiedCheck(const Config& config) {
  if (!config.storage().enabled) return std::nullopt;
  const auto leftOut = leftOutByTheLastRun(config);
  if (leftOut.empty()) return std::nullopt;
  const auto names = namesOf(config, leftOut);
  std::vector<std::string> entries;
  for (const auto& failure : leftOut) {
    auto why = failure.error;
    if (why.ends_with('.')) why.pop_back();
    entries.push_back(fmt::format("{}: {}", names.at(failure.id), why));
  }
  const bool one = leftOut.size() == 1;
  return DiagnosticCheck(DiagnosticCheck::Kind::storageNotCopied, false,
                         fmt::format("{} {} not copied to the storage until {} mended: {}",
                                     CountText::recordings(static_cast<std::int64_t>(leftOut.size())),
                                     one ? "is" : "are", one ? "it is" : "they are",
                                     fmt::join(entries, "; ")));
}

} // namespace velmora::Diagnostics
