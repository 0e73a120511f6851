/*
 * Turns the kind of reason into the sentence the user reads; the provider and pause are
 * dereferenced unchecked, so a value must carry those its kind needs, as the static makers ensure.
 */
#include "core/refine/SummaryUnavailableReason.h"

#include <fmt/format.h>

namespace velmora {

std::string SummaryUnavailableReason::description() const {
  switch (kind) {
  case Kind::noKey:
    return fmt::format("No {} API key is stored", displayName(*provider));
  case Kind::paused:
    if (pause == Pause::quota)
      return fmt::format("Paused: the {} balance is used up", displayName(*provider));
    return fmt::format("Paused: {} rejected the API key", displayName(*provider));
  case Kind::notRunning:
    return "The local model server is not running";
  case Kind::processingOff:
    return "Processing is turned off in Settings";
  case Kind::noModel:
    return "No summary model is chosen in Settings";
  }
  // Reached only if `kind` holds none of the enumerators.
  return "Processing is turned off in Settings";
}

} // namespace velmora
