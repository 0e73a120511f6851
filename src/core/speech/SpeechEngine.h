#pragma once

#include "core/foundation/ProgressReporter.h"
#include "core/settings/ModelProvider.h"
#include "core/speech/RawTranscript.h"
#include "core/speech/TranscribeRequest.h"

#include <filesystem>
#include <optional>
#include <stop_token>
#include <string>

namespace velmora {

// The one way the transcription pass reaches a speech-to-text engine. Every
// engine returns the raw transcript document and fails with SpeechError; a
// triggered stop token ends a call with CancellationError, never a
// SpeechError. Engines may be shared across threads.
class SpeechEngine {
public:
  virtual ~SpeechEngine() = default;

  // The provider whose hosted service does the work; none when the engine
  // runs on this computer.
  virtual std::optional<ModelProvider> hostedProvider() const { return std::nullopt; }

  // Transcribes one recording's audio file. `progress` may be ignored.
  virtual RawTranscript transcribe(const std::filesystem::path& audio, const TranscribeRequest& request,
                                   const ProgressReporter& progress, std::stop_token stop = {}) = 0;

  // Gets an on-device model ready before the first transcription of a pass;
  // nothing to do for hosted engines.
  virtual void prepare(const std::string& modelID, std::stop_token stop = {}) {
    static_cast<void>(modelID);
    static_cast<void>(stop);
  }
};

} // namespace velmora
