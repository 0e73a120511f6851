#pragma once

#include "core/speech/ScribeClient.h"
#include "core/speech/SpeechEngine.h"

namespace velmora {

// The ElevenLabs speech-to-text service as a speech engine: uploads through
// the client and turns its errors into SpeechError.
class ScribeEngine final : public SpeechEngine {
public:
  explicit ScribeEngine(ScribeClient client) : client_(std::move(client)) {}

  std::optional<ModelProvider> hostedProvider() const override { return ModelProvider::elevenlabs; }
  RawTranscript transcribe(const std::filesystem::path& audio, const TranscribeRequest& request,
                           const ProgressReporter& progress, std::stop_token stop = {}) override;

private:
  ScribeClient client_;
};

} // namespace velmora
