#pragma once

#include "core/foundation/Timestamp.h"
#include "core/settings/Pause.h"

#include <optional>
#include <string>
#include <string_view>

namespace velmora {

// What the refinement pass does with one step of one recording in a run.
struct RefineDecision {
  enum class Kind { skip, wait, held, failed, run };
  enum class SkipReason { noTranscript, off, current };
  // paused carries the provider's pause; cleanup holds a summary until the
  // cleanup of the same recording can proceed.
  enum class HoldReason { paused, noKey, cleanup };

  Kind kind = Kind::run;
  SkipReason skipReason = SkipReason::noTranscript; // skip
  Timestamp until;                                  // wait: the next automatic attempt
  HoldReason holdReason = HoldReason::noKey;        // held
  std::optional<Pause> pause = std::nullopt;        // held for paused

  static RefineDecision skip(SkipReason reason) {
    RefineDecision decision = of(Kind::skip);
    decision.skipReason = reason;
    return decision;
  }
  static RefineDecision wait(Timestamp until) {
    RefineDecision decision = of(Kind::wait);
    decision.until = until;
    return decision;
  }
  static RefineDecision paused(Pause pause) {
    RefineDecision decision = held(HoldReason::paused);
    decision.pause = pause;
    return decision;
  }
  static RefineDecision held(HoldReason reason) {
    RefineDecision decision = of(Kind::held);
    decision.holdReason = reason;
    return decision;
  }
  static RefineDecision failed() { return of(Kind::failed); }
  static RefineDecision run() { return of(Kind::run); }

  // Work a later run does by itself: waiting, running, or paused.
  bool isPending() const;

  bool operator==(const RefineDecision&) const = default;

private:
  static RefineDecision of(Kind kind) {
    RefineDecision decision;
    decision.kind = kind;
    return decision;
  }
};

// "noTranscript", "off", "current".
std::string_view rawValue(RefineDecision::SkipReason reason);

// The plan of one recording: a decision for its cleanup and one for its summary.
struct RefineAction {
  std::string id;
  RefineDecision cleanup;
  RefineDecision summary;

  bool isFailed() const;
  // Not failed, and a step pending; a summary held for the cleanup counts
  // only through the cleanup's own decision.
  bool isWaiting() const;

  bool operator==(const RefineAction&) const = default;
};

} // namespace velmora
