#pragma once

#include "core/foundation/PassProgress.h"
#include "core/status/JobKind.h"

#include <optional>
#include <string>
#include <utility>

namespace velmora {

// What the application sees of the running job: its kind, the newest report
// of its current pass, and whether a stop was asked for.
struct JobProgress {
  explicit JobProgress(JobKind kind, std::optional<PassProgress> step = std::nullopt, bool stopping = false)
      : kind(kind), step(std::move(step)), stopping(stopping) {}

  JobKind kind;
  std::optional<PassProgress> step;
  bool stopping = false;

  // The step's phase; none before the first report.
  std::optional<JobPhase> phase() const;
  // The step's recording; none without a step or when it names none.
  std::optional<std::string> recordingID() const;

  // The recording the previous progress named and the new one no longer
  // names; none when the previous one named none or both name the same.
  static std::optional<std::string> finishedRecording(const std::optional<JobProgress>& previous,
                                                      const std::optional<JobProgress>& current);

  bool operator==(const JobProgress&) const = default;
};

} // namespace velmora
