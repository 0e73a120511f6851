/*
 * Converts an OpenAI transcription answer into the transcript document of LocalTranscript, and
 * recognises answers that refuse the timed format. The JSON is read into an Answer, whose words,
 * or else whose speaker segments, become SpokenWords with a voice each; LocalTranscript::body then
 * writes them. The word count is limited before that step and the document's size after it, and
 * failures found on the way are returned as Failure values.
 */
#include "core/speech/OpenAITranscript.h"

#include "core/foundation/AsciiCase.h"
#include "core/foundation/JsonReader.h"
#include "core/foundation/Unicode.h"
#include "core/speech/LocalTranscript.h"

#include <algorithm>
#include <map>
#include <vector>

namespace velmora {

namespace {

// A word and the spacing element before it take at least this many bytes of
// the document.
constexpr std::size_t leastBytesPerWord = 150;

struct AnswerWord {
  std::string word;
  double start = 0;
  double end = 0;
  std::optional<std::string> speaker;
  std::optional<std::string> speakerLabel;
};

struct AnswerSegment {
  std::string text;
  double start = 0;
  double end = 0;
  std::optional<std::string> speaker;
};

struct Answer {
  std::optional<std::string> text;
  std::optional<std::string> language;
  std::optional<double> duration;
  std::optional<std::vector<AnswerWord>> words;
  std::optional<std::vector<AnswerSegment>> segments;
};

// A speaker given as a number n is "speaker_n"; a text is taken as it is.
std::optional<std::string> voiceLabel(const JsonReader& word) {
  if (!word.contains("speaker") || word.member("speaker").isNull()) return std::nullopt;
  const auto speaker = word.member("speaker");
  if (speaker.isNumber()) return "speaker_" + std::to_string(speaker.as<std::int64_t>());
  return speaker.as<std::string>();
}

// Voices numbered in order of first appearance of their key.
class Voices {
public:
  // The size is read before the insertion, so the first key gets 0 and each new key the next
  // number.
  std::int64_t of(const std::string& key) {
    return voices_.try_emplace(key, static_cast<std::int64_t>(voices_.size())).first->second;
  }

private:
  std::map<std::string, std::int64_t> voices_;
};

// The text's pieces are used only when they pair up one to one with the
// words: they keep the punctuation that word lists often drop.
std::vector<SpokenWord> fromWords(const std::vector<AnswerWord>& words, std::string_view text) {
  auto pieces = Unicode::splitAtWhiteSpace(text, words.size());
  // For the words "Hello" and "world", the text "Hello, world." supplies "Hello," and "world.".
  // With unequal counts the pieces could land on the wrong times, so the words' own spelling is
  // used.
  if (pieces.size() != words.size()) {
    pieces.clear();
    for (const auto& word : words) pieces.push_back(word.word);
  }
  Voices voices;
  std::vector<SpokenWord> spoken;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const auto& word = words[i];
    // The label takes precedence over the speaker. Words with neither share the empty key and so
    // one voice.
    const auto key = word.speakerLabel ? *word.speakerLabel : word.speaker.value_or("");
    // The added space marks a word boundary for LocalTranscript::body, which trims it from the
    // word; without it the words would run together.
    spoken.push_back({{" " + pieces[i], word.start, word.end}, voices.of(key)});
  }
  return spoken;
}

// A segment's words are spread evenly over its span. Stops once there are
// more than `maxWords`.
std::vector<SpokenWord> fromSegments(const std::vector<AnswerSegment>& segments, std::size_t maxWords) {
  Voices voices;
  std::vector<SpokenWord> spoken;
  for (const auto& segment : segments) {
    // Also keeps the unsigned subtraction below from wrapping round.
    if (spoken.size() > maxWords) break;
    // A segment without words may use up a number here. That does no harm, since
    // LocalTranscript::body numbers voices anew as their words appear.
    const auto voice = voices.of(segment.speaker.value_or(""));
    const auto pieces = Unicode::splitAtWhiteSpace(segment.text, maxWords - spoken.size());
    if (pieces.empty()) continue;
    // A segment at 2 to 5 with three words has a step of 1, giving 2 to 3, 3 to 4 and 4 to 5. An
    // end before the start gives step 0, so all its words sit at the start.
    const double step = std::max(segment.end - segment.start, 0.0) / static_cast<double>(pieces.size());
    for (std::size_t j = 0; j < pieces.size(); ++j) {
      const double start = segment.start + step * static_cast<double>(j);
      spoken.push_back({{" " + pieces[j], start, start + step}, voice});
    }
  }
  return spoken;
}

// The setting wins; else the answer's language, a Whisper name when longer
// than three characters, else a code.
std::optional<std::string> storedLanguage(const std::optional<std::string>& setting,
                                          const std::optional<std::string>& answer) {
  if (setting) return LocalTranscript::iso639_3(*setting);
  if (!answer || answer->empty()) return std::nullopt;
  // "english" is looked up as a name and "en" as a code, both giving "eng". An unknown name leaves
  // the language out, while an unknown short code is kept.
  if (Unicode::scalars(*answer).size() > 3) return LocalTranscript::iso639_3FromWhisperName(*answer);
  return LocalTranscript::iso639_3(*answer);
}

// LocalTranscript::body clamps every word to this duration, so without a stated one the latest
// word end is used; 0 would collapse all times.
double durationOf(const Answer& answer, const std::vector<SpokenWord>& spoken) {
  if (answer.duration) return *answer.duration;
  double largest = 0;
  for (const auto& word : spoken) largest = std::max(largest, word.word.end);
  return largest;
}

AnswerWord fromJson(const JsonReader& reader, JsonType<AnswerWord>) {
  return {reader.required<std::string>("word"), reader.required<double>("start"),
          reader.required<double>("end"), voiceLabel(reader), reader.optional<std::string>("speaker_label")};
}

AnswerSegment fromJson(const JsonReader& reader, JsonType<AnswerSegment>) {
  return {reader.required<std::string>("text"), reader.required<double>("start"),
          reader.required<double>("end"), reader.optional<std::string>("speaker")};
}

Answer fromJson(const JsonReader& reader, JsonType<Answer>) {
  return {reader.optional<std::string>("text"), reader.optional<std::string>("language"),
          reader.optional<double>("duration"), reader.optional<std::vector<AnswerWord>>("words"),
          reader.optional<std::vector<AnswerSegment>>("segments")};
}

} // namespace

OpenAITranscript::Conversion OpenAITranscript::body(std::string_view bytes,
                                                    const std::optional<std::string>& language,
                                                    std::size_t maxBytes) {
  Answer answer;
  try {
    answer = JsonReader::parse(bytes).as<Answer>();
  } catch (...) {
    return Failure::unreadable;
  }
  // Counted before the document is built: more words cannot fit.
  const std::size_t maxWords = maxBytes / leastBytesPerWord + 1;
  std::vector<SpokenWord> spoken;
  // Words are preferred because their times are measured rather than spread. Segments serve only
  // when each one names a speaker; a single one without gives noTimes.
  if (answer.words && !answer.words->empty()) {
    if (answer.words->size() > maxWords) return Failure::unreadable;
    spoken = fromWords(*answer.words, answer.text.value_or(""));
  } else if (answer.segments && !answer.segments->empty() &&
             std::all_of(answer.segments->begin(), answer.segments->end(),
                         [](const AnswerSegment& segment) { return segment.speaker.has_value(); })) {
    spoken = fromSegments(*answer.segments, maxWords);
  } else {
    return Failure::noTimes;
  }
  // fromSegments may stop early with its list cut short, and this check keeps such a partial
  // transcript from being returned.
  if (spoken.size() > maxWords) return Failure::unreadable;
  try {
    auto document =
        LocalTranscript::body(spoken, storedLanguage(language, answer.language), durationOf(answer, spoken));
    // The word limit is only a rough first bound: 1500 bytes let 11 words through, and long words
    // can still make the document too large.
    if (document.size() > maxBytes) return Failure::unreadable;
    return document;
  } catch (...) {
    return Failure::unreadable;
  }
}

bool OpenAITranscript::refusesTimes(std::string_view bytes) {
  // Bytes that are no JSON, or have no "error" member, leave the message empty, and the result is
  // false.
  const auto root = JsonReader::tryParse(bytes);
  const auto error = root ? root->find("error") : std::nullopt;
  if (error && error->findText("param") == "response_format") return true;
  const auto message = error ? error->findText("message").value_or("") : "";
  // Falls back to the wording of the message, in any case, when "param" does not name the format.
  const auto lower = asciiLowercased(message);
  return lower.find("response_format") != std::string::npos ||
         lower.find("verbose_json") != std::string::npos;
}

} // namespace velmora
