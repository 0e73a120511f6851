/*
 * Copies from the settings what one transcription needs, choosing the local or the hosted model by
 * the engine that is set.
 */
#include "core/speech/TranscribeRequest.h"

#include "core/settings/TranscriptionSettings.h"

namespace velmora {

TranscribeRequest TranscribeRequest::fromSettings(const TranscriptionSettings& settings) {
  if (settings.engine == ModelProvider::local) return {settings.localModel, settings.language, {}, false};
  return {settings.model, settings.language, settings.keyterms, settings.useSpeakerLibrary};
}

} // namespace velmora
