#pragma once

#include "core/audio/ImportFileResult.h"
#include "core/foundation/Outcome.h"
#include "core/jobs/JobOrigin.h"
#include "core/jobs/JobProblem.h"
#include "core/notifications/NotificationKind.h"
#include "core/record/ActiveRecording.h"
#include "core/record/RecordingFinish.h"
#include "core/settings/ModelProvider.h"
#include "core/status/JobKind.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace velmora {

// What a coordinator job returns instead of failing. A report names only
// what concerns its job: lists and maps it does not fill stay empty, every
// other field absent.
struct JobReport {
  JobKind kind;
  JobOrigin origin;
  Outcome outcome;
  // Absent when the job completed as asked.
  std::optional<JobProblem> problem;
  // For the application to post, in order.
  std::vector<NotificationKind> notifications;
  // The Plaud account's name, when the job read it.
  std::optional<std::string> nickname;
  // The recording the job began.
  std::optional<ActiveRecording> recording;
  // Recordings the job stored or discarded, by recording ID.
  std::map<std::string, RecordingFinish> finished;
  // One result per file of an import, in the order of the files.
  std::vector<ImportFileResult> imports;
  // Local model servers the job looked at: running or not. A provider not
  // in the map was not looked at.
  std::map<ModelProvider, bool> modelServers;
  // Whether the on-device speech model loaded; absent when the job did not try.
  std::optional<bool> speechModelLoads;
  // The speaker names the job read again from the settings file.
  std::optional<std::map<std::string, std::string>> speakerNames;

  // A report with no facts: everything beyond the four given fields empty or absent.
  static JobReport bare(JobKind kind, JobOrigin origin, Outcome outcome, std::optional<JobProblem> problem);
  // A bare report of a job the user started: failure with the problem,
  // success without one.
  static JobReport ofUserJob(JobKind kind, std::optional<JobProblem> problem);

  // False only when the job was refused because another job or another
  // process held the slot or the lock.
  bool started() const;

  // One line for logs, e.g. "JobReport(sync, background, exit 0, problem:
  // none, 0 notifications)".
  std::string description() const;

  bool operator==(const JobReport&) const = default;
};

} // namespace velmora
