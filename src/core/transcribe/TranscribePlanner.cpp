/*
 * Decides what a pass does with each recording. Manifests are first condensed into candidates,
 * which carry the audio digest, the stored failure and whether the transcript is current. plan
 * then filters and sorts them and asks decide for one action each, and withoutAudioInChange takes
 * out audio that does not match its manifest. The candidates overloads differ in how they judge a
 * transcript's files: through RecordingFiles, through VerifiedFiles, or by a ready set of ids.
 * decide itself works on the candidate alone and touches no file.
 */
#include "core/transcribe/TranscribePlanner.h"

#include "core/archive/Archive.h"
#include "core/archive/ArchiveLayout.h"
#include "core/archive/RecordingFiles.h"
#include "core/foundation/FileStatus.h"

#include <algorithm>
#include <functional>

namespace velmora {

namespace {

// How the candidates look at a recording's files: whether one is a regular
// file, and whether one the manifest binds by hash, when there, differs from it.
struct FileChecks {
  std::function<bool(const LocalRecording&, const std::string& name)> isRegular;
  std::function<bool(const LocalRecording&, const std::string& name, const std::string& sha256)> differs;
};
// Whether the files of a transcript of the present audio bear it out.
using TranscriptFilesHold = std::function<bool(const LocalRecording&)>;

// The raw transcript is the one its manifest binds by hash; one that is not
// (a transcription cut short, a file brought in without its manifest, a
// file damaged since) is transcribed again.
bool rawTranscriptBound(const LocalRecording& recording, const FileChecks& checks) {
  // Without a recorded hash there is nothing to compare, so the transcript counts as bound and is
  // not made again on that ground.
  const auto& transcript = recording.manifest.transcript;
  return !transcript || !transcript->transcriptSHA256 ||
         !checks.differs(recording, transcript->rawFile, *transcript->transcriptSHA256);
}

// What the manifest alone says: it binds its transcript to the audio present.
bool transcriptOfPresentAudio(const LocalRecording& recording) {
  // The presence of audio and transcript is tested before their hashes are read, so the order of
  // the operands matters.
  const auto& manifest = recording.manifest;
  return manifest.audio && !recording.filesMissing && manifest.transcript &&
         manifest.audio->sha256 == manifest.transcript->audioSHA256;
}

// The returned predicate dereferences the manifest's transcript untested, so it may be called only
// once transcriptOfPresentAudio has returned true; both callers ensure that with &&.
TranscriptFilesHold holdWith(FileChecks checks) {
  return [checks = std::move(checks)](const LocalRecording& recording) {
    return checks.isRegular(recording, recording.manifest.transcript->file) &&
           rawTranscriptBound(recording, checks);
  };
}

TranscriptionCandidate candidate(const LocalRecording& recording, const TranscriptFilesHold& filesHold) {
  const auto& manifest = recording.manifest;
  TranscriptionCandidate candidate{manifest.id, manifest.startAt, manifest.durationMs};
  // Missing files leave the digest empty even when the manifest still names audio, and decide then
  // skips the recording as noAudio.
  if (manifest.audio && !recording.filesMissing) candidate.audioSHA256 = manifest.audio->sha256;
  candidate.hasTranscript = manifest.transcript.has_value();
  // The manifest is asked first: that spares a look at the files where the hashes already
  // disagree, and it meets the precondition of filesHold.
  candidate.transcriptCurrent = transcriptOfPresentAudio(recording) && filesHold(recording);
  candidate.error = manifest.transcriptionError.optional();
  return candidate;
}

std::vector<TranscriptionCandidate> candidatesWith(const std::map<std::string, LocalRecording>& recordings,
                                                   const TranscriptFilesHold& filesHold) {
  std::vector<TranscriptionCandidate> result;
  result.reserve(recordings.size());
  for (const auto& [id, recording] : recordings) result.push_back(candidate(recording, filesHold));
  return result;
}

TranscriptFilesHold holdThrough(RecordingFiles& files) {
  // Both lambdas hold `files` by reference, so the predicate must not outlive it.
  return holdWith(
      {[&files](const LocalRecording& recording, const std::string& name) {
         return files.status(recording, name).regular;
       },
       [&files](const LocalRecording& recording, const std::string& name, const std::string& sha256) {
         return files.changedSinceManifest(recording, name, sha256);
       }});
}

} // namespace

const std::string& TranscribeAction::id() const {
  // The reference points into the action itself and is good only until the action is assigned or
  // destroyed.
  return std::visit([](const auto& action) -> const std::string& { return action.id; }, value);
}

std::string_view rawValue(TranscribeAction::Kind kind) {
  switch (kind) {
  case TranscribeAction::Kind::skip:
    return "skip";
  case TranscribeAction::Kind::failed:
    return "failed";
  case TranscribeAction::Kind::wait:
    return "wait";
  case TranscribeAction::Kind::transcribe:
    return "transcribe";
  }
  return "skip";
}

std::string_view rawValue(TranscribeAction::SkipReason reason) {
  // Every reason but noAudio reads as "upToDate", so a new reason needs a branch of its own here.
  return reason == TranscribeAction::SkipReason::noAudio ? "noAudio" : "upToDate";
}

namespace TranscribePlanner {

std::vector<TranscriptionCandidate> candidates(const std::map<std::string, LocalRecording>& recordings) {
  // Lives just for this call, which is enough: the candidates keep results and no reference to it.
  RecordingFiles files;
  return candidates(recordings, files);
}

std::vector<TranscriptionCandidate> candidates(const std::map<std::string, LocalRecording>& recordings,
                                               RecordingFiles& files) {
  return candidatesWith(recordings, holdThrough(files));
}

std::vector<TranscriptionCandidate> candidates(const std::map<std::string, LocalRecording>& recordings,
                                               const std::set<std::string>& notCurrent) {
  // The set replaces only the look at the files. The manifest check still runs in candidate, so an
  // id absent from the set is current only if its transcript belongs to the present audio.
  return candidatesWith(recordings, [&notCurrent](const LocalRecording& recording) {
    return !notCurrent.contains(recording.manifest.id);
  });
}

std::set<std::string> transcriptsNotCurrent(const std::map<std::string, LocalRecording>& recordings,
                                            RecordingFiles& files) {
  const auto filesHold = holdThrough(files);
  // The condition below is the one candidate uses, so feeding this set to the overload above gives
  // the same transcriptCurrent values. The end position passed to insert is a hint: it saves a
  // search when ids arrive in ascending order and changes nothing in the result otherwise.
  std::set<std::string> notCurrent;
  for (const auto& [id, recording] : recordings)
    if (transcriptOfPresentAudio(recording) && !filesHold(recording))
      notCurrent.insert(notCurrent.end(), recording.manifest.id);
  return notCurrent;
}

TranscriptionCandidate candidate(const LocalRecording& recording, RecordingFiles& files) {
  // The qualifier is needed because this function's own name hides the helper of the outer
  // namespace.
  return velmora::candidate(recording, holdThrough(files));
}

std::vector<TranscriptionCandidate> candidates(const std::map<std::string, LocalRecording>& recordings,
                                               VerifiedFiles& verified) {
  return candidatesWith(recordings, holdWith({[](const LocalRecording& recording, const std::string& name) {
                                                return isRegularFile(recording.dir / name);
                                              },
                                              [&](const LocalRecording& recording, const std::string& name,
                                                  const std::string& sha256) {
                                                // The && stops at a name that is not plain: no path
                                                // is built from it, and it counts as not differing.
                                                return ArchiveLayout::isPlainFileName(name) &&
                                                       verified.differs(recording.dir / name, sha256);
                                              }}));
}

std::vector<TranscribeAction> plan(std::vector<TranscriptionCandidate> candidates,
                                   const TranscribePlanOptions& options, Timestamp now) {
  if (options.ids)
    std::erase_if(candidates, [&](const TranscriptionCandidate& c) { return !options.ids->contains(c.id); });
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const TranscriptionCandidate& a, const TranscriptionCandidate& b) {
                     // The id breaks ties between recordings that started at the same moment, so
                     // the plan does not depend on the order of the input.
                     if (a.startAt != b.startAt) return a.startAt < b.startAt;
                     return a.id < b.id;
                   });
  std::vector<TranscribeAction> actions;
  actions.reserve(candidates.size());
  for (const auto& candidate : candidates) actions.push_back(decide(candidate, options, now));
  return actions;
}

std::vector<TranscribeAction> withoutAudioInChange(std::vector<TranscribeAction> actions,
                                                   const std::map<std::string, LocalRecording>& recordings,
                                                   VerifiedFiles& verified) {
  for (auto& action : actions) {
    if (action.kind() != TranscribeAction::Kind::transcribe) continue;
    const auto found = recordings.find(action.id());
    // The new Skip copies the id before the assignment replaces the action it came from. A
    // recording missing from the map keeps its action.
    if (found != recordings.end() && verified.audioInChange(found->second))
      action = {TranscribeAction::Skip{action.id(), TranscribeAction::SkipReason::noAudio}};
  }
  return actions;
}

TranscribeAction decide(const TranscriptionCandidate& candidate, const TranscribePlanOptions& options,
                        Timestamp now) {
  using Action = TranscribeAction;
  // The first rule that matches wins, so the order of the tests is the policy. With maxAttempts 3,
  // a transient record of 2 attempts for this audio and a next attempt at 12:00 gives Wait at
  // 11:59 and Transcribe at 12:00; with 3 attempts it gives Failed at any time.
  const auto& id = candidate.id;
  const Action transcribe{Action::Transcribe{id, candidate.hasTranscript, candidate.durationMs}};

  if (!candidate.audioSHA256) return {Action::Skip{id, Action::SkipReason::noAudio}};
  // Forcing overrides this test alone: a forced recording without audio is still skipped, and one
  // with a failure record still passes through the rules below.
  if (candidate.transcriptCurrent && !options.forced.contains(id))
    return {Action::Skip{id, Action::SkipReason::upToDate}};
  // A record that names no audio cannot be told apart from one of the present audio, so it is held
  // against it.
  const auto& record = candidate.error;
  // Failures of other audio do not count against new audio.
  if (options.retryFailed || !record ||
      (record->audioSHA256 && *record->audioSHA256 != *candidate.audioSHA256))
    return transcribe;
  // A rejection is final whatever the number of attempts.
  if (record->failureClass == FailureClass::rejected) return {Action::Failed{id}};
  if (record->attempts >= options.maxAttempts) return {Action::Failed{id}};
  // Final failures are stored without a next time. If maxAttempts is raised from 3 to 5, a
  // transient record with 3 attempts passes the test above and is due at once.
  if (!record->nextAttemptAt) return transcribe;
  if (now < *record->nextAttemptAt) return {Action::Wait{id, *record->nextAttemptAt}};
  return transcribe;
}

bool isRegularFile(const std::filesystem::path& path) { return FileStatus::at(path).regular; }

} // namespace TranscribePlanner

} // namespace velmora
