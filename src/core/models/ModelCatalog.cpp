/*
 * Holds the built-in speech model lists and decides which provider models are offered, found by a
 * search and in what order. Id rules and searches lower-case both sides' text first and then look
 * for substrings, whereas modality rules demand one exact entry. Sorting works on composed,
 * lower-cased keys that are built once per model.
 */
#include "core/models/ModelCatalog.h"

#include "core/foundation/JsonEncoding.h"
#include "core/foundation/Unicode.h"

#include <algorithm>

namespace velmora::ModelCatalog {

namespace {

bool contains(std::string_view text, std::string_view part) {
  return text.find(part) != std::string_view::npos;
}

// A second modality disqualifies the model: ["text"] passes for "text", but ["text", "image"] and
// an empty list do not.
bool isExactly(const std::vector<std::string>& modalities, std::string_view only) {
  return modalities.size() == 1 && modalities.front() == only;
}

// Canonically equivalent keys compare equal once composed; UTF-8 byte order
// is the order of the scalars.
std::string sortKey(const ModelInfo& model) {
  return Unicode::nfc(Unicode::lowercased(model.name.value_or(model.id)));
}

} // namespace

const std::vector<ModelInfo>& elevenLabsSpeech() {
  // Built on the first call and kept until the program ends, so the returned reference stays
  // valid.
  static const std::vector<ModelInfo> models{
      {"scribe_v3", "Scribe v3"},
      {"scribe_v2", "Scribe v2"},
      {"scribe_v2_medical", "Scribe v2 Medical"},
  };
  return models;
}

const std::vector<ModelInfo>& localSpeech() {
  static const std::vector<ModelInfo> models{
      {"large-v3-v20240930_turbo"},
      {"large-v3-v20240930_turbo_632MB"},
      {"large-v3-v20240930"},
      {"large-v3-v20240930_626MB"},
      {"large-v3_turbo"},
      {"large-v3"},
      {"large-v2_turbo"},
      {"large-v2"},
      {"medium"},
      {"small"},
      {"base"},
      {"tiny"},
  };
  return models;
}

bool offersOpenAI(std::string_view id) {
  // Excluded words also count inside longer ones: "o3-deep-research" is turned down because it
  // contains "search".
  const auto lowered = Unicode::lowercased(id);
  return std::none_of(openAIExcluded.begin(), openAIExcluded.end(),
                      [&](std::string_view word) { return contains(lowered, word); });
}

bool offersOpenAISpeech(std::string_view id) {
  const auto lowered = Unicode::lowercased(id);
  // "whisper-1" must match as a whole, while the other test is a substring:
  // "gpt-4o-transcribe-diarize" passes and "gpt-4o-transcribe" does not.
  return lowered == "whisper-1" || contains(lowered, "transcribe-diarize");
}

bool isOpenAIDiarizing(std::string_view id) {
  return contains(Unicode::lowercased(id), "transcribe-diarize");
}

bool offersOpenRouter(const std::vector<std::string>& outputModalities) {
  return isExactly(outputModalities, "text");
}

bool offersOpenRouterSpeech(const std::vector<std::string>& outputModalities) {
  return isExactly(outputModalities, "transcription");
}

bool matches(const ModelInfo& model, std::string_view query) {
  // The space keeps id and name apart. Query pieces hold no white space, so none can match across
  // the border between the two.
  const auto searched = Unicode::lowercased(model.id + " " + model.name.value_or(""));
  const auto pieces = Unicode::splitAtWhiteSpace(Unicode::lowercased(query));
  return std::all_of(pieces.begin(), pieces.end(),
                     [&](const std::string& piece) { return contains(searched, piece); });
}

std::vector<ModelInfo> sortedByName(std::vector<ModelInfo> models) {
  std::vector<std::pair<std::string, ModelInfo>> keyed;
  keyed.reserve(models.size());
  // std::move is only a cast here; the model is moved inside emplace_back, after sortKey() has
  // read it.
  for (auto& model : models) keyed.emplace_back(sortKey(model), std::move(model));
  // Equal keys fall back to the id as sent, so models "B" and "b" without names share the key "b"
  // and end up in the order "B", "b". Models equal in both keep their incoming order.
  std::stable_sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) {
    if (a.first != b.first) return detail::utf8Less(a.first, b.first);
    return detail::utf8Less(a.second.id, b.second.id);
  });
  std::vector<ModelInfo> sorted;
  sorted.reserve(keyed.size());
  for (auto& entry : keyed) sorted.push_back(std::move(entry.second));
  return sorted;
}

} // namespace velmora::ModelCatalog
