#pragma once

#include "core/jobs/JobControl.h"
#include "core/jobs/JobDependencies.h"
#include "core/jobs/JobReport.h"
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

// Builds the pass from the job's configuration, runs `step` on it and, for
// a background job, marks the notices it chose in the state file.
JobReport runPass(JobKind kind, JobOrigin origin, const Config& config, const JobDependencies& deps,
                  const JobControl& control, std::stop_token cancelled, const Step& step);

// Takes the recordings out of the retranscription queue; returns how many
// entries went. Fails when the state file cannot be written.
std::int64_t removeFromQueue(const std::vector<std::string>& ids, const Config& config);

JobReport runUnqueue(const std::vector<std::string>& ids, JobOrigin origin, const Config& config);

// Renders the transcripts again when the speaker names changed since the last rendering.
JobReport runRenderTranscripts(JobOrigin origin, const Config& config, const JobDependencies& deps,
                               std::stop_token cancelled);

} // namespace velmora::TranscriptionJobs
