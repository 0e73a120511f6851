#pragma once

#include "core/foundation/Timestamp.h"
#include "core/models/ProviderClient.h"
#include "core/speech/ScribeClient.h"

#include <vector>

namespace velmora {

// ElevenLabs as a provider of the model pickers and key checks. It only
// transcribes, so its model list is fixed and its key check is the speech
// client's.
class ElevenLabsClient final : public ProviderClient {
public:
  ElevenLabsClient(ScribeClient scribe, WallClock clock)
      : scribe_(std::move(scribe)), clock_(std::move(clock)) {}

  ModelProvider provider() const override { return ModelProvider::elevenlabs; }
  // Accepts a key whose usage statistics are refused (with a log line); a
  // refused key fails as ModelError api of class key; every other failure
  // passes unchanged.
  void checkKey(std::stop_token stop = {}) const override;
  // The catalog's ElevenLabs speech models for speech, none for text; sends
  // nothing.
  std::vector<ModelInfo> listModels(ModelCapability capability, std::stop_token stop = {}) const override;

private:
  ScribeClient scribe_;
  WallClock clock_;
};

} // namespace velmora
