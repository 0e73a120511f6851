#pragma once

#include "core/settings/ModelInfo.h"

#include <array>
#include <string>
#include <string_view>
#include <vector>

// The fixed model lists of the program and the rules by which provider
// model lists are filtered, searched and ordered.
namespace velmora::ModelCatalog {

// The ElevenLabs speech-to-text models, in the order offered.
const std::vector<ModelInfo>& elevenLabsSpeech();
// The on-device Whisper models of the local provider, ids only; the first is
// the default.
const std::vector<ModelInfo>& localSpeech();

// Words that mark an OpenAI model id as no text-generation model.
inline constexpr std::array<std::string_view, 10> openAIExcluded{
    "embedding",  "whisper", "tts",        "audio",  "realtime",
    "transcribe", "image",   "moderation", "search", "live"};

// The lower-cased id contains none of the excluded words.
bool offersOpenAI(std::string_view id);
// The lower-cased id is "whisper-1" or contains "transcribe-diarize".
bool offersOpenAISpeech(std::string_view id);
// The lower-cased id contains "transcribe-diarize".
bool isOpenAIDiarizing(std::string_view id);
// The output modalities are exactly ["text"].
bool offersOpenRouter(const std::vector<std::string>& outputModalities);
// The output modalities are exactly ["transcription"].
bool offersOpenRouterSpeech(const std::vector<std::string>& outputModalities);

// Whether the model is shown for the search text: every white-space
// separated word of the query, lower-cased, occurs in the lower-cased id and
// name. A query without words matches every model.
bool matches(const ModelInfo& model, std::string_view query);

// The models ordered by their lower-cased name (the id when unnamed), then
// by id; stable, duplicates kept.
std::vector<ModelInfo> sortedByName(std::vector<ModelInfo> models);

} // namespace velmora::ModelCatalog
