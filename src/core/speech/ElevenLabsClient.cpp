/*
 * Checks an ElevenLabs key through the speech client, turning its refusal into the ModelError of
 * the provider interface, and answers model listings from the built-in catalog.
 */
#include "core/speech/ElevenLabsClient.h"

#include "core/foundation/Log.h"
#include "core/models/ModelCatalog.h"
#include "core/models/ModelError.h"
#include "core/speech/ScribeError.h"

namespace velmora {

void ElevenLabsClient::checkKey(std::stop_token stop) const {
  ScribeClient::KeyCheck check;
  try {
    check = scribe_.checkKey(clock_.now(), std::move(stop));
  } catch (const ScribeError& error) {
    // Both conditions must hold before the error is translated. The bare throw passes on the
    // original exception, so callers still see its own type and fields.
    if (error.kind() != ScribeError::Kind::api || error.errorClass() != ErrorClass::key) throw;
    throw ModelError::api(ModelProvider::elevenlabs, *error.status(), ErrorClass::key, error.code(),
                          error.requestID());
  }
  if (check.usageRefusedCode)
    Log::scribe().notice(
        "the usage endpoint refused the key (code {}); the balance relies on the subscription",
        pub(*check.usageRefusedCode));
}

std::vector<ModelInfo> ElevenLabsClient::listModels(ModelCapability capability, std::stop_token) const {
  return capability == ModelCapability::speech ? ModelCatalog::elevenLabsSpeech() : std::vector<ModelInfo>{};
}

} // namespace velmora
