#pragma once

#include "core/status/JobKind.h"
#include "core/status/JobProgress.h"
#include "core/status/ProgressText.h"
#include "core/status/Warning.h"

#include <optional>
#include <string>
#include <vector>

namespace velmora {

struct Snapshot;

// The one-glance state at the top of the tray panel.
struct MenuSummary {
  enum class State { reading, busy, attention, noSync, upToDate };

  State state;
  std::string headline;
  // The archive line; none only while reading.
  std::optional<std::string> detail = std::nullopt;
  // The running job's or the import's progress, when known.
  std::optional<ProgressText> progress = std::nullopt;

  // The running job wins over the import lane; a progress that belongs to
  // another kind than the running job's is not shown.
  static MenuSummary of(const std::optional<Snapshot>& snapshot, const std::vector<Warning>& warnings,
                        std::optional<JobKind> running, const std::optional<JobProgress>& progress,
                        const std::optional<JobProgress>& importing);
  // The running text of a job kind: "Syncing…".
  static std::string_view name(JobKind kind);
  // "3 recordings · 1 waiting · about 2.5 hours left".
  static std::string archiveLine(const Snapshot& snapshot);

  bool operator==(const MenuSummary&) const = default;
};

} // namespace velmora
