/*
 * Reads the ID and the phase out of whichever case an action holds.
 */
#include "core/bucket/BucketAction.h"

#include <type_traits>

namespace velmora {

const std::string& BucketAction::id() const {
  return std::visit(
      [](const auto& action) -> const std::string& {
        if constexpr (std::is_same_v<std::decay_t<decltype(action)>, Files>)
          return action.step.id;
        else
          return action.id;
      },
      case_);
}

BucketPhase BucketAction::phase() const {
  if (const auto* files = as<Files>()) return files->step.phase;
  if (as<Trash>() || as<CancelTombstone>() || as<TakeBack>()) return BucketPhase::pull;
  // A case added to the variant counts as push unless it is named above.
  return BucketPhase::push;
}

} // namespace velmora
