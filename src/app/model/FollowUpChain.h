#pragma once

#include "core/jobs/JobReport.h"

#include <cstddef>
#include <functional>
#include <utility>
#include <vector>

namespace velmora {

// The steps that follow a job's report up, each added by an area, run one
// after the other in the order added.
class FollowUpChain {
public:
  // One step; it calls `next` when it is done.
  using Step = std::function<void(const JobReport& report, std::function<void()> next)>;

  void add(Step step) { steps_.push_back(std::move(step)); }
  // Runs every step for `report`, then `then`.
  void run(const JobReport& report, std::function<void()> then) const { runFrom(report, 0, std::move(then)); }

private:
  void runFrom(const JobReport& report, std::size_t from, std::function<void()> then) const;

  std::vector<Step> steps_;
};

} // namespace velmora
