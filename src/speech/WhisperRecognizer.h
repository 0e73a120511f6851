#pragma once

#include "core/speech/LocalTranscript.h"
#include "speech/VoiceActivity.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <vector>

struct whisper_context;

namespace velmora {

// The on-device recogniser: a whisper.cpp model fed the stretches of speech
// the voice-activity model finds, at most one 30-second window at a time.
class WhisperRecognizer {
public:
  struct Recognition {
    // whisper.cpp's tokens with their times: a token without leading white
    // space continues the word before it.
    std::vector<RecognizedWord> words;
    // The language the first piece was decoded in; none without speech.
    std::optional<std::string> language;
  };

  // None when either model cannot be loaded.
  static std::unique_ptr<WhisperRecognizer> load(const std::filesystem::path& model,
                                                 const std::filesystem::path& voiceActivityModel);
  ~WhisperRecognizer();
  WhisperRecognizer(const WhisperRecognizer&) = delete;
  WhisperRecognizer& operator=(const WhisperRecognizer&) = delete;

  // `language` is a whisper.cpp code ("cs"); none detects the language of
  // each piece. None when decoding fails or `stop` is triggered, which ends
  // it within a moment.
  std::optional<Recognition> recognize(std::span<const float> samples,
                                       const std::optional<std::string>& language, std::stop_token stop);

private:
  WhisperRecognizer(whisper_context* context, std::unique_ptr<VoiceActivity> voiceActivity)
      : context_(context), voiceActivity_(std::move(voiceActivity)) {}
  bool decode(std::span<const float> piece, double offset, const std::optional<std::string>& language,
              std::stop_token& stop, Recognition& recognition);

  whisper_context* context_;
  std::unique_ptr<VoiceActivity> voiceActivity_;
};

} // namespace velmora
