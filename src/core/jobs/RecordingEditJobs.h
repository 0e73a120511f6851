#pragma once

#include "core/jobs/JobControl.h"
#include "core/jobs/JobDependencies.h"
#include "core/jobs/JobReport.h"
#include "core/refine/RecordingChange.h"
#include "core/settings/Config.h"

#include <stop_token>
#include <string>
#include <vector>

// The bodies of the jobs the user asks for on recordings already in the
// archive: a correction by hand, moving recordings to the Trash, and a new
// title and summary. Each ends in its report; none throws.
namespace velmora::RecordingEditJobs {

JobReport runEdit(const std::string& id, const RecordingChange& change, const Config& config,
                  const JobDependencies& deps);
// Records the deletions in state.json first: a recording whose deletion is
// not recorded is not moved, so no other machine brings it back.
JobReport runDelete(const std::vector<std::string>& ids, const Config& config, const JobDependencies& deps);
JobReport runRegenerateSummary(const std::string& id, const Config& config, const JobDependencies& deps,
                               const JobControl& control, std::stop_token cancelled);

} // namespace velmora::RecordingEditJobs
