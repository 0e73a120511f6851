/*
 * Turns an audio file into a transcript body by running the recogniser and then the diarizer over
 * the same samples in memory. Each call loads its own models and keeps them in locals, so calls
 * share only the folder, which they read. Model files are checked before any audio is decoded, and
 * failures along the way become SpeechError, while a triggered stop becomes CancellationError.
 */
#include "ondevice/WhisperEngine.h"

#include "core/audio/AudioDecodeError.h"
#include "core/audio/AudioEncodeError.h"
#include "core/foundation/CancellationError.h"
#include "core/foundation/Log.h"
#include "core/speech/SpeechError.h"
#include "ondevice/SpeakerDiarizer.h"
#include "ondevice/SpeechAudio.h"
#include "ondevice/WhisperRecognizer.h"

#include <chrono>
#include <set>

namespace velmora {

namespace {

void checkStop(const std::stop_token& stop) {
  if (stop.stop_requested()) throw CancellationError();
}

SpeechError failure(ErrorClass errorClass, std::string code, std::string description) {
  return SpeechError::failed(
      {errorClass, std::move(code), std::nullopt, std::nullopt, std::move(description)});
}

// Both kinds of codec error end in the one failure below; CancellationError is not caught and
// passes through to the caller.
std::vector<float> loadAudio(const std::filesystem::path& audio, const std::stop_token& stop) {
  try {
    return SpeechAudio::load(audio, stop);
  } catch (const AudioDecodeError&) {
  } catch (const AudioEncodeError&) {
  }
  throw failure(ErrorClass::rejected, "audio_unreadable", "the audio cannot be decoded");
}

// Each speaker counts once, however many segments it has: speakers 0, 1, 0 give 2.
std::size_t distinctSpeakers(const std::vector<SpeakerSegment>& segments) {
  std::set<std::int64_t> speakers;
  for (const auto& segment : segments) speakers.insert(segment.speaker);
  return speakers.size();
}

} // namespace

RawTranscript WhisperEngine::transcribe(const std::filesystem::path& audio, const TranscribeRequest& request,
                                        const ProgressReporter&, std::stop_token stop) {
  const auto layout = readyLayout(request.model);
  const auto started = std::chrono::steady_clock::now();
  const auto samples = loadAudio(audio, stop);
  checkStop(stop);

  const auto recognizer = loadRecognizer(layout);
  const auto language = request.language
                            ? std::optional<std::string>(LocalTranscript::whisperLanguage(*request.language))
                            : std::nullopt;
  const auto recognition = recognizer->recognize(samples, language, stop);
  // recognize returns nothing both when stopped and when it fails, so the stop is checked first;
  // in the other order a cancelled call would be reported as a failed one.
  checkStop(stop);
  if (!recognition) throw failure(ErrorClass::transient, "transcription_failed", "the speech model failed");

  const auto diarizer = loadDiarizer();
  const auto segments = diarizer->segments(samples);
  // segments takes no stop token, so a stop during diarization takes effect only once it has
  // returned.
  checkStop(stop);
  if (!segments) throw failure(ErrorClass::transient, "diarization_failed", "the speaker models failed");

  // The language the recogniser reports wins over the requested one; with neither, it is empty.
  const auto transcriptLanguage = recognition->language.value_or(request.language.value_or(""));
  // 480,000 samples at 16,000 per second make 30 seconds.
  const double duration = static_cast<double>(samples.size()) / SpeechAudio::sampleRate;
  std::string body;
  try {
    body = LocalTranscript::body(recognition->words, *segments, transcriptLanguage, duration);
  } catch (const std::exception&) {
    throw SpeechError::io("cannot encode the transcript");
  }

  const auto elapsed =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - started);
  Log::speech().info("transcribed on this computer: model {}, {} s of audio, {} words, {} speakers, {} s",
                     pub(request.model), pub(static_cast<std::int64_t>(duration)),
                     pub(recognition->words.size()), pub(distinctSpeakers(*segments)), pub(elapsed.count()));
  return {std::move(body), std::nullopt};
}

void WhisperEngine::prepare(const std::string& modelID, std::stop_token) {
  const auto layout = readyLayout(modelID);
  // The loaded models are released at once: the call only shows that they load, and a later
  // transcribe loads them again.
  loadRecognizer(layout);
  loadDiarizer();
}

SpeechModelLayout WhisperEngine::readyLayout(std::string_view modelID) const {
  const auto layout = SpeechModelLayout::forModel(modelID);
  // An unknown model and an incomplete set of files give the same error.
  if (!layout || folder_.state(*layout) != SpeechModelFiles::State::ready()) throw SpeechError::unavailable();
  return *layout;
}

std::unique_ptr<WhisperRecognizer> WhisperEngine::loadRecognizer(const SpeechModelLayout& layout) const {
  auto recognizer = WhisperRecognizer::load(folder_.url(layout.recognizerModel()),
                                            folder_.url(SpeechModelLayout::voiceActivityModel()));
  if (!recognizer) throw SpeechError::cannotLoad();
  return recognizer;
}

std::unique_ptr<SpeakerDiarizer> WhisperEngine::loadDiarizer() const {
  auto diarizer = SpeakerDiarizer::load(folder_.url(SpeechModelLayout::segmentationModel()),
                                        folder_.url(SpeechModelLayout::embeddingModel()));
  if (!diarizer) throw SpeechError::cannotLoad();
  return diarizer;
}

} // namespace velmora
