#include "core/transcribe/TranscribeExecutor.h"

#include "core/archive/Archive.h"
#include "core/archive/ArchiveError.h"
#include "core/foundation/Atomic.h"
#include "core/foundation/CancellationError.h"
#include "core/foundation/Digest.h"
#include "core/foundation/FileSystemError.h"
#include "core/foundation/Log.h"
#include "core/speech/ScribeError.h"
#include "core/speech/SpeechError.h"
#include "core/transcribe/SpeakerSamples.h"
#include "core/transcribe/TranscriptRendering.h"

#include <chrono>
#include <new>
#include <system_error>

namespace velmora {

namespace {

// Replaces the file atomically with the process's default file mode.
void storeFile(std::string_view bytes, const std::filesystem::path& file) {
  try {
    Atomic::write(bytes, file);
  } catch (const FileSystemError& error) {
    throw SpeechError::io(error.description());
  } catch (...) {
    throw SpeechError::io("write failed");
  }
}

TranscriptResponse parse(const RawTranscript& raw) {
  try {
    return raw.parse();
  } catch (const ScribeError& error) {
    throw SpeechError::fromScribe(error);
  }
}

// Corrections made against another transcript than the one the manifest
// binds were brought by a sync ahead of the manifest that binds theirs: they
// are another computer's user's work, not this transcript's to drop.
bool madeAgainstAnother(const TranscriptEdits& edits, const Manifest& manifest) {
  const auto& replaced = manifest.transcript;
  if (!replaced) return true;
  return replaced->transcriptSHA256 && edits.rawSHA256 != *replaced->transcriptSHA256;
}

// Read before the upload: corrections that cannot be read at this moment
// can be told neither to stay nor to go, and a failure then costs nothing.
std::optional<TranscriptEdits> storedCorrections(const std::filesystem::path& dir) {
  try {
    return TranscriptEdits::loadForChange(dir);
  } catch (const FileSystemError& error) {
    throw SpeechError::io(error.description());
  } catch (const std::bad_alloc&) {
    throw SpeechError::io("read failed");
  }
}

// The user's corrections belonged to the previous transcript. The manifest
// names no correction file, so it goes before the manifest is written.
// Returns the corrections that stay.
std::optional<TranscriptEdits> correctionsThatStay(std::optional<TranscriptEdits> edits,
                                                   const LocalRecording& recording) {
  if (edits && madeAgainstAnother(*edits, recording.manifest)) return edits;
  std::error_code error;
  std::filesystem::remove(recording.dir / Manifest::transcriptEditsFile, error);
  if (error) throw SpeechError::io("cannot delete the old cleaned transcript or corrections");
  return std::nullopt;
}

// The cleaned transcript of the previous transcript goes once the manifest
// that no longer names it is written: a manifest never names a missing file.
// One left behind is unnamed and replaced by the next cleanup.
void removeCleanedTranscript(const std::string& id, const std::filesystem::path& dir) {
  std::error_code error;
  std::filesystem::remove(dir / Manifest::cleanedTranscriptFile, error);
  if (error)
    Log::transcribe().error("{}: cannot delete the old cleaned transcript: {}", pub(id),
                            pub(error.message()));
}

} // namespace

TranscribeExecutor::Result TranscribeExecutor::transcribe(const LocalRecording& recording, Timestamp now,
                                                          std::stop_token stop) const {
  const auto& id = recording.manifest.id;
  const auto& dir = recording.dir;
  if (!recording.manifest.audio) throw SpeechError::io("the recording has no audio");
  const auto audio = dir / recording.manifest.audio->file;
  const auto started = std::chrono::steady_clock::now();

  auto stored = storedCorrections(dir);
  const auto raw = upload(audio, stop);
  // A bad answer must not replace a good transcript: nothing is written
  // before the answer has been read.
  const auto response = parse(raw);
  storeFile(raw.body, dir / Manifest::transcriptRawFile);
  const auto corrections = correctionsThatStay(std::move(stored), recording);
  // The cleaned transcript belongs to the previous transcript; corrections
  // that stay show when they were made against this very one.
  const auto rawSHA256 = Digest::sha256Hex(raw.body);
  const auto rendered =
      TranscriptRendering::render(response, rawSHA256, std::nullopt, corrections, speakerNames);
  storeFile(rendered.markdown, dir / Manifest::transcriptFile);

  const auto& earlier = recording.manifest.transcript;
  const auto samples = SpeakerSamples::generate(
      id, response, audio, dir,
      earlier && earlier->speakerSamples ? *earlier->speakerSamples : std::vector<std::string>{});

  auto manifest = recording.manifest;
  manifest.transcript = TranscriptEntry{
      .file = std::string(Manifest::transcriptFile),
      .rawFile = std::string(Manifest::transcriptRawFile),
      .model = modelName(),
      .language = response.languageCode,
      .audioSHA256 = recording.manifest.audio->sha256,
      .audioSeconds = response.audioDurationSecs,
      .speakers = static_cast<std::int64_t>(rendered.speakers),
      .words = static_cast<std::int64_t>(rendered.words),
      .transcribedAt = now,
      .speakerSamples = samples,
      .transcriptSHA256 = rawSHA256,
  };
  manifest.transcriptionError.reset();
  manifest.cleanup.reset();
  try {
    Archive::writeManifest(manifest, dir);
  } catch (const ArchiveError& error) {
    throw SpeechError::io(error.description());
  }
  removeCleanedTranscript(id, dir);

  const auto elapsed =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - started);
  Log::transcribe().info("{}: transcript stored (model {}, request id {}, speakers {}, words {}, {} s)",
                         pub(id), pub(modelName()), pub(raw.requestID.value_or("-")), pub(rendered.speakers),
                         pub(rendered.words), pub(elapsed.count()));

  Result result{std::move(manifest)};
  if (deleteRemote && elevenLabs && response.transcriptionID)
    result.remoteDeletionFailure = deleteRemoteCopy(*response.transcriptionID, id, stop);
  return result;
}

RawTranscript TranscribeExecutor::upload(const std::filesystem::path& audio, std::stop_token stop) const {
  try {
    return engine->transcribe(audio, request, progress, std::move(stop));
  } catch (const SpeechError&) {
    throw;
  } catch (...) {
    if (isCancellation(std::current_exception())) throw;
    throw SpeechError::io("upload failed");
  }
}

// The user asked for the service's copy to go; one that cannot be deleted now
// waits in the state for a later run.
std::optional<RunFailure> TranscribeExecutor::deleteRemoteCopy(const std::string& transcriptionID,
                                                               const std::string& recordingID,
                                                               std::stop_token stop) const {
  auto failure = elevenLabs->account.deleteTranscript(transcriptionID, recordingID, std::move(stop));
  if (!failure) return std::nullopt;
  try {
    elevenLabs->stateStore.update([&](AppState& state) {
      state.transcription.queueRemoteDeletion({recordingID, transcriptionID});
    });
  } catch (...) {
    Log::transcribe().error("{}: cannot queue the deletion at ElevenLabs for a later run: {}",
                            pub(recordingID), pub(describeError(std::current_exception())));
  }
  return failure;
}

} // namespace velmora
