/*
 * Builds the speech error values. The conversions and local failures all go through failed, which
 * keeps the whole failure as payload, while the two model conditions carry only a fixed
 * description.
 */
#include "core/speech/SpeechError.h"

#include "core/models/ModelError.h"
#include "core/speech/ScribeError.h"

namespace velmora {

SpeechError SpeechError::failed(SpeechFailure failure) {
  // Copied first because the call below moves failure, and the order in which its arguments are
  // evaluated is not fixed.
  auto description = failure.description;
  return SpeechError(Kind::failed, std::move(description), std::move(failure));
}

SpeechError SpeechError::unavailable() {
  return SpeechError(Kind::unavailable, "the speech model is not downloaded", std::nullopt);
}

SpeechError SpeechError::cannotLoad() {
  return SpeechError(Kind::cannotLoad, "the speech model cannot be loaded", std::nullopt);
}

SpeechError SpeechError::fromScribe(const ScribeError& error) {
  // Filled by position, so the values must stay in the order SpeechFailure declares its fields.
  return failed({error.errorClass(), error.code(), error.status(), error.requestID(), error.description()});
}

SpeechError SpeechError::fromModel(const ModelError& error) {
  return failed({error.errorClass(), error.code(), error.status(), error.requestID(), error.description()});
}

SpeechError SpeechError::io(const std::string& message) {
  return failed(
      {ErrorClass::transient, "local_io_error", std::nullopt, std::nullopt, "i/o error: " + message});
}

SpeechError SpeechError::audioChanged() {
  return failed({ErrorClass::transient, std::string(SpeechFailure::audioChangedCode), std::nullopt,
                 std::nullopt, "the audio changed while it was sent"});
}

} // namespace velmora
