#pragma once

#include "core/jobs/JobDependencies.h"
#include "core/jobs/JobReport.h"
#include "core/settings/Config.h"

#include <optional>
#include <stop_token>
#include <string>

// The bodies of the Plaud account operations: the login and logout jobs and
// the query of the account's name. Each ends in its result; none throws.
namespace velmora::PlaudAccountJobs {

// A browser login; a good one also resets the session-expired notice and
// reads the account's name into the report.
JobReport runLogin(const Config& config, const JobDependencies& deps, std::stop_token cancelled);

// Revokes the session and deletes the token file. Succeeds whether or not
// the revoke reached the service.
JobReport runLogout(const Config& config, const JobDependencies& deps, std::stop_token cancelled);

// The account's display name, read with the stored tokens and never
// refreshing them, so it may run beside a job that uses the same token file.
// None when there is no session or the service does not answer with a name.
std::optional<std::string> fetchNickname(const Config& config, const JobDependencies& deps,
                                         std::stop_token stop = {});

} // namespace velmora::PlaudAccountJobs
