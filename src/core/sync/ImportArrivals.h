#pragma once

#include "core/plaud/PlaudModels.h"

#include <set>
#include <string>
#include <vector>

namespace velmora {

// What an executor needs to notice imports that arrive while its pass runs.
struct ImportArrivals {
  // The cloud recordings the pass planned to download.
  std::vector<RecordingSummary> downloads;
  // The recordings that were in the archive when the pass planned.
  std::set<std::string> seen;

  bool operator==(const ImportArrivals&) const = default;
};

} // namespace velmora
