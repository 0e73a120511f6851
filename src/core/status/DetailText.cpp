/*
 * Turns job kinds, speaker scopes and settings into the sentences of the detail view. For a
 * blocked action, busy joins three pieces: the job from runningJob, the current headline in
 * brackets where there is one to trust, and the ending for the action. That finished text can then
 * be handed to speakerNaming, which decides whether a name may still be saved.
 */
#include "core/status/DetailText.h"

#include "core/foundation/AsciiCase.h"
#include "core/status/ProgressText.h"

namespace velmora::DetailText {

std::string runningJob(JobKind kind) {
  switch (kind) {
  case JobKind::sync:
    return "A sync is running";
  case JobKind::fullCheck:
    return "A full check is running";
  case JobKind::transcription:
    return "A transcription pass is running";
  case JobKind::retryFailed:
    return "A retry is running";
  case JobKind::retranscribe:
    return "Recordings are being transcribed again";
  case JobKind::renderTranscripts:
    return "The transcripts are being updated";
  case JobKind::unqueue:
    return "The queue is being updated";
  case JobKind::editRecording:
    return "A change is being saved";
  case JobKind::deleteRecordings:
    return "Recordings are being moved to the Trash";
  case JobKind::regenerateSummary:
    return "A summary is being written";
  case JobKind::beginRecording:
    return "A recording is being started";
  case JobKind::finishRecording:
    return "A recording is being saved";
  case JobKind::importRecordings:
    return "Audio files are being imported";
  case JobKind::login:
    return "The login is waiting for approval";
  case JobKind::logout:
    return "The logout is running";
  case JobKind::saveModelKey:
    return "An API key is being checked";
  case JobKind::removeModelKey:
    return "An API key is being removed";
  case JobKind::saveStorageKey:
    return "The storage key is being checked";
  case JobKind::removeStorageKey:
    return "The storage key is being removed";
  }
  // Reached for a value that matches no case; the switch has no default, so a compiler can warn
  // when a new kind is left out.
  return "A job is running";
}

namespace {

// Each ending brings its own full stop, since the text before it has none.
std::string_view ending(Action action) {
  switch (action) {
  case Action::save:
    return ". You can save when it ends; your text is kept.";
  case Action::regenerate:
    return ". You can ask for the summary when it ends.";
  case Action::delete_:
    return ". You can delete when it ends.";
  }
  return ".";
}

} // namespace

std::string busy(JobKind kind, const std::optional<JobProgress>& progress, Action action) {
  auto text = runningJob(kind);
  // Progress of another kind is ignored, so a leftover from an earlier job is not shown as this
  // one's.
  if (progress && progress->kind == kind && progress->step) {
    auto headline = ProgressText::of(*progress).headline;
    // Only an ASCII capital is lowered: a headline starts with a verb or a digit.
    if (!headline.empty()) headline[0] = asciiLowercased(headline[0]);
    // With a headline "Checking files" during a sync and the delete action, the result is "A sync
    // is running (checking files). You can delete when it ends."
    text += " (" + headline + ")";
  }
  return text + std::string(ending(action));
}

std::string scope(LocalRecordingDetail::Scope scope) {
  if (scope == LocalRecordingDetail::Scope::library) return "Used in every recording.";
  return "Used in this recording only. To have this voice recognised in other recordings, add its sample to "
         "the "
         "ElevenLabs speaker library.";
}

// No busy text means saving is allowed without a note. While busy, a library name can still be
// saved, with a note that the transcripts follow later, but a name for this recording alone has to
// wait and shows the busy text as its reason.
SpeakerNaming speakerNaming(LocalRecordingDetail::Scope scope, const std::optional<std::string>& busy) {
  if (!busy) return {};
  if (scope == LocalRecordingDetail::Scope::library) return {true, std::string(libraryNameWhileBusy)};
  return {false, *busy};
}

std::string renameHint(bool renameFolders) {
  if (renameFolders) return "The folder gets the same name. Leave it empty to use the generated name again.";
  return "Leave it empty to use the generated name again.";
}

// Without a provider a general phrase takes its place, so the sentence stays whole. Having a
// summary already changes the wording from writing to replacing.
Confirmation regenerateConfirmation(std::optional<ModelProvider> provider, bool hasSummary) {
  const std::string name = provider ? std::string(displayName(*provider)) : "the summary model's provider";
  if (!hasSummary)
    return {"Write a summary?",
            "Sends the transcript to " + name +
                " and writes the summary. The name is set too, unless you renamed the recording."};
  return {"Regenerate the summary?",
          "Sends the transcript to " + name +
              " again and replaces the summary. The name is replaced too, unless you renamed the recording."};
}

} // namespace velmora::DetailText
