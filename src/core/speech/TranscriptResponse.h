#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

// What one element of a transcript is. A "type" text other than the three
// known ones, even one differing only in case, is `other`.
enum class WordKind { word, spacing, audioEvent, other };

// One element of a transcript: a word, a stretch of white space or an audio event.
struct Word {
  std::string text;
  WordKind kind = WordKind::word;
  std::optional<double> logprob = std::nullopt;
  // Seconds from the start of the audio.
  std::optional<double> start = std::nullopt;
  std::optional<double> end = std::nullopt;
  // The speaker label the engine gave.
  std::optional<std::string> speakerID = std::nullopt;

  bool operator==(const Word&) const = default;
};

// A raw transcript as every engine returns it, in the shape of the hosted
// speech-to-text service's answer. It is only ever read from a document,
// never written back: the stored file is the engine's answer itself.
struct TranscriptResponse {
  std::optional<std::string> languageCode = std::nullopt;
  std::optional<double> languageProbability = std::nullopt;
  std::string text;
  std::vector<Word> words;
  // The service's identifier of its stored copy, used to delete it there.
  std::optional<std::string> transcriptionID = std::nullopt;
  std::optional<double> audioDurationSecs = std::nullopt;

  bool operator==(const TranscriptResponse&) const = default;
};

// Decodes a raw transcript document. Unknown keys are ignored at every level;
// nothing beyond the shape is checked. Fails with ScribeError parse (what
// "transcript") carrying the decoding failure's text and `requestID`.
TranscriptResponse parseTranscript(std::string_view body, const std::optional<std::string>& requestID);

} // namespace velmora
