#pragma once

#include "core/foundation/JobPhase.h"
#include "core/status/JobKind.h"
#include "core/status/JobProgress.h"

#include <optional>
#include <string>
#include <string_view>

namespace velmora {

// The texts of the running job's progress: a headline with the verb of the
// phase and the item in hand, a detail line with the items done, and how far
// the phase is for a progress bar.
struct ProgressText {
  static constexpr std::string_view stopping = "Stopping after this recording…";

  std::string headline;
  std::optional<std::string> detail = std::nullopt;
  // 0 to 1; none while nothing is counted.
  std::optional<double> fraction = std::nullopt;

  static ProgressText of(const JobProgress& progress);
  // The phase's verb and "…", as a recording's row shows it.
  static std::string active(JobPhase phase, JobKind kind);
  static std::string verb(JobPhase phase, JobKind kind);

  bool operator==(const ProgressText&) const = default;
};

} // namespace velmora
