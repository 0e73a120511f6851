#pragma once

#include "core/settings/ModelProvider.h"

#include <string>
#include <utility>
#include <vector>

namespace velmora {

// The provider- and model-specific fields of one upload to an OpenAI-style
// transcription endpoint.
struct OpenAITranscriptionRequest {
  using Field = std::pair<std::string, std::string>;

  std::string responseFormat;
  bool wordTimes = false;
  bool autoChunking = false;
  bool diarize = false;
  std::vector<std::string> keyterms;

  // OpenRouter asks for word times, speakers and the key terms; an OpenAI
  // diarizing model for its speaker segments; every other model for word times.
  static OpenAITranscriptionRequest options(ModelProvider provider, const std::string& model,
                                            const std::vector<std::string>& keyterms);

  // The form fields in the order they are sent.
  std::vector<Field> fields() const;
  // The request a provider that refused diarization or key terms is sent.
  OpenAITranscriptionRequest withoutDiarizeOrKeyterms() const;

  bool operator==(const OpenAITranscriptionRequest&) const = default;
};

} // namespace velmora
