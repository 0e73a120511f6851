/*
 * Chooses which optional form fields an upload carries and lists them as name and value pairs.
 */
#include "core/speech/OpenAITranscriptionRequest.h"

#include "core/foundation/AsciiCase.h"

namespace velmora {

OpenAITranscriptionRequest OpenAITranscriptionRequest::options(ModelProvider provider,
                                                               const std::string& model,
                                                               const std::vector<std::string>& keyterms) {
  // The values follow the member order: response format, word times, auto chunking, diarize, key
  // terms. Only this branch passes the key terms on; the other two drop them.
  if (provider == ModelProvider::openrouter) return {"verbose_json", true, false, true, keyterms};
  // The name is matched anywhere and in any case, so "GPT-4o-Transcribe-Diarize" also takes this
  // branch.
  if (provider == ModelProvider::openai &&
      asciiLowercased(model).find("transcribe-diarize") != std::string::npos)
    return {"diarized_json", false, true, false, {}};
  return {"verbose_json", true, false, false, {}};
}

std::vector<OpenAITranscriptionRequest::Field> OpenAITranscriptionRequest::fields() const {
  std::vector<Field> fields{{"response_format", responseFormat}};
  if (wordTimes) fields.emplace_back("timestamp_granularities[]", "word");
  if (autoChunking) fields.emplace_back("chunking_strategy", "auto");
  if (diarize) fields.emplace_back("diarize", "true");
  // Each term becomes a field of its own under the repeated name.
  for (const auto& term : keyterms) fields.emplace_back("keyterms[]", term);
  return fields;
}

// The response format and word times stay as they were.
OpenAITranscriptionRequest OpenAITranscriptionRequest::withoutDiarizeOrKeyterms() const {
  auto copy = *this;
  copy.diarize = false;
  copy.keyterms.clear();
  return copy;
}

} // namespace velmora
