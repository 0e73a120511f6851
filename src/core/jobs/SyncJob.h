#pragma once

#include "core/archive/ArchiveScanCache.h"
#include "core/archive/LastLeftoverSweep.h"
#include "core/jobs/JobControl.h"
#include "core/jobs/JobDependencies.h"
#include "core/jobs/JobReport.h"
#include "core/jobs/SyncConfig.h"
#include "core/jobs/SyncScope.h"
#include "core/settings/Config.h"
#include "core/sync/SyncRunResult.h"

#include <stop_token>

// The body of a sync or full check: it brings the rendered transcripts up to
// date with the speaker names, hands the phases that exist to the sync run,
// and turns the run's result into the job's report.
namespace velmora::SyncJob {

// fullCheck for the full scope.
JobKind kind(SyncScope scope);

// What a sync keeps of the archive between runs, outliving each.
struct ArchiveScans {
  ArchiveScanCache& cache;
  LastLeftoverSweep& lastSweep;
};

// Clears what killed runs left, as a sync begins: temporary files of atomic
// writes in the application's folder, staging folders and the leftovers of
// recording folders, titles saved without their folder renamed; what was
// written since `runStart` may belong to a write still under way, and stays.
// Never throws: a failure is logged and waits for the next sync.
void clearLeftovers(const Config& config, Timestamp runStart, const Trash& trash, const std::string& timeZone,
                    const ArchiveScans& scans);

// Never throws. A stop request and a cancellation reach the phases through
// `control` and `cancelled`; the body adds no check of its own. The clearing
// of what killed runs left and the storage's phases scan the archive
// through `scans.cache`; the clearing lists only the folders changed since
// its last sweep.
JobReport run(SyncScope scope, JobOrigin origin, const Config& config, const JobDependencies& deps,
              const JobControl& control, std::stop_token cancelled, const ArchiveScans& scans);

// The job's report from the run's result and what the shared configuration
// ended with.
JobReport report(JobKind kind, JobOrigin origin, const SyncRunResult& result,
                 const SyncConfig::State& shared);

} // namespace velmora::SyncJob
