/*
 * Sums up a recording's plan: a pause counts as pending, a missing key does not, and a failed step
 * outweighs a pending one.
 */
#include "core/refine/RefineAction.h"

namespace velmora {

bool RefineDecision::isPending() const {
  return kind == Kind::wait || kind == Kind::run || (kind == Kind::held && holdReason == HoldReason::paused);
}

std::string_view rawValue(RefineDecision::SkipReason reason) {
  switch (reason) {
  case RefineDecision::SkipReason::noTranscript:
    return "noTranscript";
  case RefineDecision::SkipReason::off:
    return "off";
  case RefineDecision::SkipReason::current:
    return "current";
  }
  // Reached only by a value outside the enumerators, since each of them returns above.
  return "current";
}

bool RefineAction::isFailed() const {
  return cleanup.kind == RefineDecision::Kind::failed || summary.kind == RefineDecision::Kind::failed;
}

bool RefineAction::isWaiting() const { return !isFailed() && (cleanup.isPending() || summary.isPending()); }

} // namespace velmora
