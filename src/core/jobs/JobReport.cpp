/*
 * Builds reports that hold little more than an outcome and a problem, and answers from a report
 * whether its job ran and how it reads in a log.
 */
#include "core/jobs/JobReport.h"

#include <fmt/format.h>

namespace velmora {

JobReport JobReport::bare(JobKind kind, JobOrigin origin, Outcome outcome,
                          std::optional<JobProblem> problem) {
  // The values are matched to the members by position, so a field added to or moved within
  // JobReport needs the same change here.
  return JobReport{kind, origin, outcome, std::move(problem), {},          std::nullopt, std::nullopt,
                   {},   {},     {},      std::nullopt,       std::nullopt};
}

JobReport JobReport::ofUserJob(JobKind kind, std::optional<JobProblem> problem) {
  const auto outcome = problem ? Outcome::failure : Outcome::success;
  return bare(kind, JobOrigin::user, outcome, std::move(problem));
}

bool JobReport::started() const {
  if (!problem) return true;
  // Any other problem counts as started, so a cancelled job gives true.
  return problem->kind() != JobProblem::Kind::busy && problem->kind() != JobProblem::Kind::locked;
}

std::string JobReport::description() const {
  // The count keeps the plural form for any number: the line is for logs.
  return fmt::format("JobReport({}, {}, exit {}, problem: {}, {} notifications)", jobKindName(kind),
                     jobOriginName(origin), exitCode(outcome), problem ? problem->description() : "none",
                     notifications.size());
}

} // namespace velmora
