#pragma once

#include "core/jobs/JobDependencies.h"
#include "core/jobs/JobReport.h"
#include "core/settings/Config.h"

#include <stop_token>
#include <string>

// The bodies of the jobs that save and remove the storage bucket's access
// key. Each job ends in its report; none throws, and no key text reaches a
// log line or a report.
namespace velmora::StorageKeyJobs {

// Parses the two parts, has the configured bucket check the key, and stores
// it only when the check is good. A cancel that arrived by the end reports
// the job as cancelled, whatever the check gave.
JobReport runSaveStorageKey(const std::string& accessKeyID, const std::string& secretAccessKey,
                            const Config& config, const JobDependencies& deps, std::stop_token cancelled);

// Deletes "storage.key"; a missing file is no failure.
JobReport runRemoveStorageKey(const Config& config);

} // namespace velmora::StorageKeyJobs
