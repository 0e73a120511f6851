#pragma once

#include "core/settings/ModelProvider.h"
#include "core/status/JobKind.h"
#include "core/status/JobProgress.h"
#include "core/status/LocalRecordingDetail.h"

#include <optional>
#include <string>
#include <string_view>

namespace velmora {

// The fixed sentences of the recording detail view that depend on the
// state of the core. A sentence combined with others has no full stop.
namespace DetailText {

// What the user wants to do while a job runs.
enum class Action { save, regenerate, delete_ };

inline constexpr std::string_view libraryNameWhileBusy =
    "Another job is running: the name is saved now, and the transcripts follow at the next sync.";
inline constexpr std::string_view audioMissing =
    "The audio file is missing; the next sync downloads it again";
inline constexpr std::string_view audioUnplayable = "The audio file cannot be played";
inline constexpr std::string_view summaryOlderThanEdits =
    "The summary was written before your changes to the transcript.";
inline constexpr std::string_view noSummary = "No summary yet";

struct SpeakerNaming {
  bool canSave = true;
  std::optional<std::string> note = std::nullopt;
  bool operator==(const SpeakerNaming&) const = default;
};

struct Confirmation {
  std::string title;
  std::string message;
  bool operator==(const Confirmation&) const = default;
};

// What the running job is doing.
std::string runningJob(JobKind kind);
// Why the action has to wait for the running job.
std::string busy(JobKind kind, const std::optional<JobProgress>& progress, Action action);
// Where a speaker's name applies.
std::string scope(LocalRecordingDetail::Scope scope);
// `busy` is the busy text for saving while a job runs, none otherwise.
SpeakerNaming speakerNaming(LocalRecordingDetail::Scope scope, const std::optional<std::string>& busy);
// The hint under the title field.
std::string renameHint(bool renameFolders);
// `provider` is the summary model's, none without a summary model.
Confirmation regenerateConfirmation(std::optional<ModelProvider> provider, bool hasSummary);

} // namespace DetailText

} // namespace velmora
