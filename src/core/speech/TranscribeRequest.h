#pragma once

#include <optional>
#include <string>
#include <vector>

namespace velmora {

struct TranscriptionSettings;

// What one transcription asks the engine for.
struct TranscribeRequest {
  std::string model;
  // None lets the service detect the language.
  std::optional<std::string> language = std::nullopt;
  std::vector<std::string> keyterms = {};
  bool useSpeakerLibrary = false;

  // From the settings: the on-device engine takes its local model and
  // neither key terms nor the speaker library.
  static TranscribeRequest fromSettings(const TranscriptionSettings& settings);

  bool operator==(const TranscribeRequest&) const = default;
};

} // namespace velmora
