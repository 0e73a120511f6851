#pragma once

#include "core/foundation/Outcome.h"
#include "core/foundation/Timestamp.h"
#include "core/settings/RunFailure.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace velmora {

class JsonValue;
class JsonReader;
template <typename T> struct JsonType;

// The summary of one sync run.
struct RunSummary {
  Timestamp startedAt;
  Timestamp finishedAt;
  // The run's counters by name.
  std::map<std::string, std::int64_t> counts;
  std::vector<RunFailure> failures;
  // The exit code of the run's outcome, 0 to 255.
  int exitCode = 0;
  // The error text of a run that ended in an error.
  std::optional<std::string> error = std::nullopt;

  // The outcome whose exit code this is; none for any other number.
  std::optional<Outcome> outcome() const { return outcomeFromExitCode(exitCode); }

  bool operator==(const RunSummary&) const = default;
};

JsonValue toJson(const RunSummary& summary);
RunSummary fromJson(const JsonReader& reader, JsonType<RunSummary>);

} // namespace velmora
