/*
 * Runs the steps one at a time by recursion: each gets a callback that starts the one after it.
 */
#include "app/model/FollowUpChain.h"

#include <utility>

namespace velmora {

void FollowUpChain::runFrom(const JobReport& report, std::size_t from, std::function<void()> then) const {
  if (from >= steps_.size()) return then();
  // The callback keeps its own copy of the report but a plain `this`, so the chain must outlive a
  // step that finishes later.
  steps_[from](report, [this, report, from, then = std::move(then)]() mutable {
    runFrom(report, from + 1, std::move(then));
  });
}

} // namespace velmora
