#pragma once

#include "core/archive/LocalRecording.h"
#include "core/archive/Manifest.h"
#include "core/foundation/ProgressReporter.h"
#include "core/foundation/Timestamp.h"
#include "core/settings/RunFailure.h"
#include "core/settings/StateStore.h"
#include "core/speech/ElevenLabsAccount.h"
#include "core/speech/SpeechEngine.h"
#include "core/speech/TranscribeRequest.h"
#include "core/transcribe/Transcript.h"

#include <memory>
#include <optional>
#include <stop_token>
#include <string>

namespace velmora {

// Transcribes one recording end to end: sends its audio to the engine and
// stores what follows from a readable answer in its folder: the raw
// transcript ".transcript.json", "transcript.md", the speaker samples and,
// last, the manifest's transcript entry, so that a recording counts as
// transcribed only once everything before it is in place. The corrections
// of the previous transcript are removed before it, its cleaned transcript
// (no longer named by the manifest) after it.
// An answer that is no raw transcript changes nothing on disk.
//
// The pass calls it one recording at a time; every failure is thrown for the
// pass to record or pause on: SpeechError, or CancellationError when `stop`
// ends the engine call. Once the engine has answered, the answer is stored
// whatever `stop` says. The executor never retries.
struct TranscribeExecutor {
  // Deleting the service's copy of a transcript once it is stored here.
  struct RemoteTranscripts {
    ElevenLabsAccount account;
    // Deletions that fail are queued here for a later run to try again.
    StateStore stateStore;
  };

  struct Result {
    // The manifest as written: the new transcript entry, no failure record.
    Manifest manifest;
    // The deletion at the service that failed and was queued.
    std::optional<RunFailure> remoteDeletionFailure = std::nullopt;
  };

  std::shared_ptr<SpeechEngine> engine;
  // Present only for ElevenLabs, the one service that keeps transcripts.
  std::optional<RemoteTranscripts> elevenLabs = std::nullopt;
  TranscribeRequest request = {};
  // The model recorded in the transcript entry; the request's model when none.
  std::optional<std::string> transcriptModel = std::nullopt;
  // Delete the transcript at the service after storing it.
  bool deleteRemote = false;
  // The global speaker names that label "transcript.md".
  Transcript::Names speakerNames = {};
  ProgressReporter progress = ProgressReporter::none();

  Result transcribe(const LocalRecording& recording, Timestamp now, std::stop_token stop = {}) const;

private:
  const std::string& modelName() const { return transcriptModel ? *transcriptModel : request.model; }
  RawTranscript upload(const std::filesystem::path& audio, std::stop_token stop) const;
  std::optional<RunFailure> deleteRemoteCopy(const std::string& transcriptionID,
                                             const std::string& recordingID, std::stop_token stop) const;
};

} // namespace velmora
