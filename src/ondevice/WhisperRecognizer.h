#pragma once

#include "core/speech/LocalTranscript.h"
#include "ondevice/VoiceActivity.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <stop_token>
#include <string>
#include <vector>

struct whisper_context;

namespace velmora {

class PackedSpeech;

// The on-device recogniser: a whisper.cpp model fed the stretches of speech
// the voice-activity model finds, packed one after the other.
class WhisperRecognizer {
public:
  struct Recognition {
    // whisper.cpp's tokens with their times: a token without leading white
    // space continues the word before it.
    std::vector<RecognizedWord> words;
    // The language the first piece was decoded in; none without speech.
    std::optional<std::string> language;
  };

  // None when either model cannot be loaded. `threads` is whisper.cpp's own
  // count unless given.
  static std::unique_ptr<WhisperRecognizer> load(const std::filesystem::path& model,
                                                 const std::filesystem::path& voiceActivityModel,
                                                 std::optional<int> threads = std::nullopt);
  ~WhisperRecognizer();
  WhisperRecognizer(const WhisperRecognizer&) = delete;
  WhisperRecognizer& operator=(const WhisperRecognizer&) = delete;

  // `language` is a whisper.cpp code ("cs"); none detects the language of
  // each piece. None when decoding fails or `stop` is triggered, which ends
  // it within a moment.
  std::optional<Recognition> recognize(std::span<const float> samples,
                                       const std::optional<std::string>& language, std::stop_token stop);

  // Adds one decoded token to `words`. Tokens are pieces of bytes: a
  // character of several bytes may be split over two or three of them, so a
  // token joins the word before it while that word ends in an incomplete
  // UTF-8 sequence, and the joined word ends where the token does.
  static void appendToken(std::vector<RecognizedWord>& words, RecognizedWord token);

private:
  WhisperRecognizer(whisper_context* context, std::unique_ptr<VoiceActivity> voiceActivity,
                    std::optional<int> threads)
      : context_(context), voiceActivity_(std::move(voiceActivity)), threads_(threads) {}
  bool decode(const PackedSpeech& part, const std::optional<std::string>& language, std::stop_token& stop,
              Recognition& recognition);

  whisper_context* context_;
  std::unique_ptr<VoiceActivity> voiceActivity_;
  std::optional<int> threads_;
};

} // namespace velmora
