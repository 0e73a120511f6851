#pragma once

#include "core/jobs/JobControl.h"
#include "core/jobs/JobDependencies.h"
#include "core/jobs/JobReport.h"
#include "core/refine/RefinePass.h"
#include "core/refine/RefinePassOptions.h"
#include "core/settings/Config.h"
#include "core/transcribe/TranscribePass.h"

#include <cstdint>
#include <functional>
#include <stop_token>
#include <string>
#include <vector>

// The bodies of the transcription jobs outside a sync: a transcription pass,
// the retry of failed recordings, transcribing chosen recordings again, the
// retranscription queue and the rendering of transcripts. Each ends in its
// report; none throws.
namespace velmora::TranscriptionJobs {

// What the job asks of the pass it is given, with the job's clock.
using Step = std::function<TranscribePassReport(const TranscribePass&, const WallClock&)>;

// Builds both passes from the job's configuration, runs `step` on the
// transcription pass and then the refinement pass with `refine`; a
// background job marks the notices they chose in the state file. Without a
// transcription pass only the retry of failed recordings still refines.
JobReport runPass(JobKind kind, JobOrigin origin, const Config& config, const JobDependencies& deps,
                  const JobControl& control, std::stop_token cancelled, const RefinePassOptions& refine,
                  const Step& step);

// The refinement after the transcription step whose report is `transcribed`
// (none when no transcription ran): its outcome stands unless it was success.
JobReport runRefine(const RefinePass& pass, JobKind kind, JobOrigin origin, const RefinePassOptions& options,
                    const WallClock& clock, const std::optional<JobReport>& transcribed,
                    std::stop_token cancelled);

// How the jobs outside a sync refine: over the given recordings (all when
// none), leaving failed ones for a retry.
RefinePassOptions refineOptions(std::optional<std::set<std::string>> ids);
// The same over all recordings, trying failed ones again now.
RefinePassOptions refineOptionsRetryingFailed();

// Takes the recordings out of the retranscription queue; returns how many
// entries went. Fails when the state file cannot be written.
std::int64_t removeFromQueue(const std::vector<std::string>& ids, const Config& config);

JobReport runUnqueue(const std::vector<std::string>& ids, JobOrigin origin, const Config& config);

// Renders the transcripts again when the speaker names changed since the last rendering.
JobReport runRenderTranscripts(JobOrigin origin, const Config& config, const JobDependencies& deps,
                               std::stop_token cancelled);

} // namespace velmora::TranscriptionJobs
