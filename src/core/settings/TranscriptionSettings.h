#pragma once

#include "core/settings/ModelChoice.h"
#include "core/settings/ModelProvider.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

class JsonValue;
class JsonReader;
template <typename T> struct JsonType;

// Speech-to-text settings.
struct TranscriptionSettings {
  static constexpr std::string_view defaultLocalModel = "large-v3-v20240930_turbo";

  bool enabled = true;
  ModelProvider engine = ModelProvider::elevenlabs;
  // The hosted model, used when the engine is not local.
  std::string model = "scribe_v3";
  // The on-device model, used when the engine is local.
  std::string localModel = std::string(defaultLocalModel);
  // None means the language is detected (stored as "auto").
  std::optional<std::string> language = "cs";
  std::vector<std::string> keyterms;
  double lowCreditHours = 2.0;
  bool deleteRemote = true;
  bool useSpeakerLibrary = true;
  std::int64_t maxAttempts = 3;
  // Speaker library identifier to the name shown in every recording.
  std::map<std::string, std::string> speakerNames;

  // The engine with the model it uses.
  ModelChoice speechModel() const;
  // Sets the engine and the model it uses; the other model stays.
  void setSpeechModel(const ModelChoice& choice);
  // The model text recorded with a transcript.
  std::string transcriptModel() const;
  bool readsElevenLabsBalance(bool keyStored) const;

  // Stores the name, then tidies the whole map: an empty name removes the entry.
  void setSpeakerName(std::string name, std::string speaker);
  // Sorted by key bytes, blanks and controls collapsed, empty entries
  // dropped; of keys that tidy alike the later one wins.
  static std::map<std::string, std::string>
  cleanSpeakerNames(const std::map<std::string, std::string>& names);

  bool operator==(const TranscriptionSettings&) const = default;
};

JsonValue toJson(const TranscriptionSettings& settings);
TranscriptionSettings fromJson(const JsonReader& reader, JsonType<TranscriptionSettings>);

} // namespace velmora
