#pragma once

#include "core/foundation/Outcome.h"
#include "core/foundation/Timestamp.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace velmora {

struct RunSummary;

// The last sync run as the status shows it.
struct LastRunInfo {
  Timestamp startedAt;
  Timestamp finishedAt;
  // The raw value of the run's outcome.
  int exitCode = 0;
  // The run's counters by name.
  std::map<std::string, std::int64_t> counts = {};
  // Failed recordings of every phase of the run.
  std::int64_t failureCount = 0;
  bool hasError = false;

  static LastRunInfo of(const RunSummary& summary);

  // None for an exit code outside 0...6.
  std::optional<Outcome> outcome() const { return outcomeFromExitCode(exitCode); }
  std::string outcomeText() const;
  // The counter, 0 when the run did not write it.
  std::int64_t count(const std::string& name) const;
  // The recordings the Plaud download failed on. The later phases' failures
  // count in failureCount too, so only the download's own counter tells.
  std::int64_t failedDownloads() const { return count("failed"); }
  // "1 recording moved to the Trash"; none unless the run trashed any.
  std::optional<std::string> trashedNote() const;
  // "2 uploaded, 0 downloaded, 1 conflict"; none unless the storage moved anything.
  std::optional<std::string> storageNote() const;
  // The notes there are, trashed before storage.
  std::vector<std::string> notes() const;

  bool operator==(const LastRunInfo&) const = default;
};

} // namespace velmora
