/*
 * Tallies a plan's actions by kind; a kind's first action starts from zero.
 */
#include "core/sync/SyncPlan.h"

namespace velmora {

std::map<std::string, std::int64_t> SyncPlan::counts() const {
  std::map<std::string, std::int64_t> counts;
  for (const auto& action : actions) ++counts[std::string(rawValue(action.kind()))];
  return counts;
}

} // namespace velmora
