#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

// One word as a recogniser delivers it. Leading white space marks a
// boundary to the previous word; without it the word continues the previous
// one (pieces of one word, scripts written without spaces).
struct RecognizedWord {
  std::string text;
  // Seconds from the start of the audio.
  double start = 0;
  double end = 0;
  bool operator==(const RecognizedWord&) const = default;
};

// One span of a speaker diarizer.
struct SpeakerSegment {
  std::int64_t speaker = 0;
  double start = 0;
  double end = 0;
  bool operator==(const SpeakerSegment&) const = default;
};

// A word with the voice it belongs to; only equality between voices matters.
struct SpokenWord {
  RecognizedWord word;
  std::int64_t voice = 0;
  bool operator==(const SpokenWord&) const = default;
};

// Turns timed words and speakers into the raw transcript document every
// engine returns: speakers numbered "speaker_0", "speaker_1", ... in order
// of first appearance, spacing elements between words, the running text.
// Written compact, so the stored file is exactly these bytes. Also holds the
// language tables between settings, recogniser codes, Whisper's language
// names and ISO 639 codes. Pure; the tables are built once.
namespace LocalTranscript {

// Whisper language name (lower case) to language code.
const std::map<std::string, std::string, std::less<>>& whisperNames();
// Language code (lower case) to ISO 639-3 code.
const std::map<std::string, std::string, std::less<>>& iso639_3Codes();

// Each word goes to the segment it overlaps most (the earliest among equals),
// else to the nearest one (the earliest among equally near).
std::string body(const std::vector<RecognizedWord>& words, const std::vector<SpeakerSegment>& segments,
                 const std::string& language, double duration);
// `language` is written unchanged; none leaves "language_code" out.
std::string body(const std::vector<SpokenWord>& spoken, const std::optional<std::string>& language,
                 double duration);

// The recogniser's code for a language setting (ISO 639-1 or 639-3, any case).
std::string whisperLanguage(std::string_view setting);
std::optional<std::string> iso639_1(std::string_view code);
// The three-letter code, or the argument unchanged.
std::string iso639_3(std::string_view code);
std::optional<std::string> iso639_3FromWhisperName(std::string_view name);

} // namespace LocalTranscript

} // namespace velmora
