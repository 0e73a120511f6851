/*
 * Hands each transcription to the client and rethrows its ScribeError and BodyChangedError as
 * SpeechError; other exceptions, such as a cancellation, pass through unchanged.
 */
#include "core/speech/ScribeEngine.h"

#include "core/http/BodyChangedError.h"
#include "core/speech/ScribeError.h"
#include "core/speech/SpeechError.h"

namespace velmora {

RawTranscript ScribeEngine::transcribe(const std::filesystem::path& audio, const TranscribeRequest& request,
                                       const ProgressReporter&, std::stop_token stop) {
  try {
    return client_.transcribe(audio, request, std::move(stop));
  } catch (const ScribeError& error) {
    throw SpeechError::fromScribe(error);
  } catch (const BodyChangedError&) {
    throw SpeechError::audioChanged();
  }
}

} // namespace velmora
