/*
 * Builds the transcript JSON from timed words and converts between language codes and names. The
 * first body gives each word a voice from the speaker segments and hands over to the second, which
 * limits times to the audio, numbers the speakers and writes text and elements in one pass. The
 * language functions share two constant tables and lower-case their input before searching, so the
 * table keys must be lower case.
 */
#include "core/speech/LocalTranscript.h"

#include "core/foundation/AsciiCase.h"
#include "core/foundation/JsonEncoding.h"
#include "core/foundation/SerdeJSON.h"
#include "core/foundation/Unicode.h"

#include <algorithm>

namespace velmora {

namespace {

using Table = std::map<std::string, std::string, std::less<>>;

// The table's std::less<> lets the view be searched for without building a string. The result is a
// copy.
std::optional<std::string> lookup(const Table& table, std::string_view key) {
  const auto found = table.find(key);
  if (found == table.end()) return std::nullopt;
  return found->second;
}

bool startsWithWhiteSpace(std::string_view text) {
  // One scalar takes at most four bytes.
  const auto first = Unicode::scalars(text.substr(0, 4));
  return !first.empty() && Unicode::isWhiteSpace(first.front());
}

struct Clamped {
  double start;
  double end;
};

// Keeps 0 <= start <= end <= duration, with a negative duration taken as 0. For 10 seconds of
// audio, a word at 9.5 to 12 becomes 9.5 to 10, and one at 4 to 3 becomes 4 to 4.
Clamped clamp(const RecognizedWord& word, double duration) {
  const double limit = std::max(duration, 0.0);
  const double start = std::min(std::max(word.start, 0.0), limit);
  return {start, std::min(std::max(word.end, start), limit)};
}

// Seconds shared by both spans, 0 when they are apart: a segment at 2 to 5 and a word at 4 to 7
// share 1.
double overlap(const SpeakerSegment& segment, Clamped word) {
  return std::max(0.0, std::min(segment.end, word.end) - std::max(segment.start, word.start));
}

// Seconds between the spans, 0 when they touch or overlap. At most one of the two differences is
// positive for spans in order: a segment at 2 to 5 and a word at 6 to 7 are 1 apart.
double gap(const SpeakerSegment& segment, Clamped word) {
  return std::max({0.0, segment.start - word.end, word.start - segment.end});
}

// Without segments every word gets voice 0, which makes a single speaker.
std::int64_t voiceOf(Clamped word, const std::vector<SpeakerSegment>& segments) {
  if (segments.empty()) return 0;
  const SpeakerSegment* best = &segments.front();
  for (auto segment = segments.begin() + 1; segment != segments.end(); ++segment) {
    const double segmentOverlap = overlap(*segment, word);
    const double bestOverlap = overlap(*best, word);
    // Strict comparisons keep the earlier segment on a tie. Distance counts only while neither
    // segment overlaps the word. A word of zero length overlaps nothing, but has distance 0 to a
    // segment around it and so still finds its speaker.
    if (segmentOverlap > bestOverlap ||
        (bestOverlap == 0 && segmentOverlap == 0 && gap(*segment, word) < gap(*best, word)))
      best = &*segment;
  }
  return best->speaker;
}

JsonValue element(std::string text, std::string_view type, double start, double end,
                  const std::string& speakerID) {
  return JsonObjectBuilder()
      .set("text", text)
      .set("type", type)
      .set("start", start)
      .set("end", end)
      .set("speaker_id", speakerID)
      .build();
}

} // namespace

const Table& LocalTranscript::whisperNames() {
  // Built on the first call; the returned reference stays valid afterwards. Each code here must
  // also be a key of iso639_3Codes, or iso639_3FromWhisperName gives none for that name.
  static const Table table{
      {"afrikaans", "af"},      {"amharic", "am"},     {"arabic", "ar"},
      {"assamese", "as"},       {"azerbaijani", "az"}, {"bashkir", "ba"},
      {"belarusian", "be"},     {"bulgarian", "bg"},   {"bengali", "bn"},
      {"tibetan", "bo"},        {"breton", "br"},      {"bosnian", "bs"},
      {"catalan", "ca"},        {"czech", "cs"},       {"welsh", "cy"},
      {"danish", "da"},         {"german", "de"},      {"greek", "el"},
      {"english", "en"},        {"spanish", "es"},     {"estonian", "et"},
      {"basque", "eu"},         {"persian", "fa"},     {"finnish", "fi"},
      {"faroese", "fo"},        {"french", "fr"},      {"galician", "gl"},
      {"gujarati", "gu"},       {"hausa", "ha"},       {"hawaiian", "haw"},
      {"hebrew", "he"},         {"hindi", "hi"},       {"croatian", "hr"},
      {"haitian creole", "ht"}, {"hungarian", "hu"},   {"armenian", "hy"},
      {"indonesian", "id"},     {"icelandic", "is"},   {"italian", "it"},
      {"japanese", "ja"},       {"javanese", "jv"},    {"georgian", "ka"},
      {"kazakh", "kk"},         {"khmer", "km"},       {"kannada", "kn"},
      {"korean", "ko"},         {"latin", "la"},       {"luxembourgish", "lb"},
      {"lingala", "ln"},        {"lao", "lo"},         {"lithuanian", "lt"},
      {"latvian", "lv"},        {"malagasy", "mg"},    {"maori", "mi"},
      {"macedonian", "mk"},     {"malayalam", "ml"},   {"mongolian", "mn"},
      {"marathi", "mr"},        {"malay", "ms"},       {"maltese", "mt"},
      {"myanmar", "my"},        {"nepali", "ne"},      {"dutch", "nl"},
      {"nynorsk", "nn"},        {"norwegian", "no"},   {"occitan", "oc"},
      {"punjabi", "pa"},        {"polish", "pl"},      {"pashto", "ps"},
      {"portuguese", "pt"},     {"romanian", "ro"},    {"russian", "ru"},
      {"sanskrit", "sa"},       {"sindhi", "sd"},      {"sinhala", "si"},
      {"slovak", "sk"},         {"slovenian", "sl"},   {"shona", "sn"},
      {"somali", "so"},         {"albanian", "sq"},    {"serbian", "sr"},
      {"sundanese", "su"},      {"swedish", "sv"},     {"swahili", "sw"},
      {"tamil", "ta"},          {"telugu", "te"},      {"tajik", "tg"},
      {"thai", "th"},           {"turkmen", "tk"},     {"tagalog", "tl"},
      {"turkish", "tr"},        {"tatar", "tt"},       {"ukrainian", "uk"},
      {"urdu", "ur"},           {"uzbek", "uz"},       {"vietnamese", "vi"},
      {"yiddish", "yi"},        {"yoruba", "yo"},      {"cantonese", "yue"},
      {"chinese", "zh"},
  };
  return table;
}

// ISO 639-2/T, macrolanguage codes for macrolanguages; Chinese is Mandarin,
// and "jw" is the recogniser's own code for Javanese.
const Table& LocalTranscript::iso639_3Codes() {
  // The keys also serve as the set of known codes in whisperLanguage and iso639_1, so a new entry
  // changes what those accept.
  static const Table table{
      {"af", "afr"}, {"am", "amh"}, {"ar", "ara"}, {"as", "asm"},  {"az", "aze"}, {"ba", "bak"},
      {"be", "bel"}, {"bg", "bul"}, {"bn", "ben"}, {"bo", "bod"},  {"br", "bre"}, {"bs", "bos"},
      {"ca", "cat"}, {"cs", "ces"}, {"cy", "cym"}, {"da", "dan"},  {"de", "deu"}, {"el", "ell"},
      {"en", "eng"}, {"es", "spa"}, {"et", "est"}, {"eu", "eus"},  {"fa", "fas"}, {"fi", "fin"},
      {"fo", "fao"}, {"fr", "fra"}, {"gl", "glg"}, {"gu", "guj"},  {"ha", "hau"}, {"haw", "haw"},
      {"he", "heb"}, {"hi", "hin"}, {"hr", "hrv"}, {"ht", "hat"},  {"hu", "hun"}, {"hy", "hye"},
      {"id", "ind"}, {"is", "isl"}, {"it", "ita"}, {"ja", "jpn"},  {"jv", "jav"}, {"jw", "jav"},
      {"ka", "kat"}, {"kk", "kaz"}, {"km", "khm"}, {"kn", "kan"},  {"ko", "kor"}, {"la", "lat"},
      {"lb", "ltz"}, {"ln", "lin"}, {"lo", "lao"}, {"lt", "lit"},  {"lv", "lav"}, {"mg", "mlg"},
      {"mi", "mri"}, {"mk", "mkd"}, {"ml", "mal"}, {"mn", "mon"},  {"mr", "mar"}, {"ms", "msa"},
      {"mt", "mlt"}, {"my", "mya"}, {"ne", "nep"}, {"nl", "nld"},  {"nn", "nno"}, {"no", "nor"},
      {"oc", "oci"}, {"pa", "pan"}, {"pl", "pol"}, {"ps", "pus"},  {"pt", "por"}, {"ro", "ron"},
      {"ru", "rus"}, {"sa", "san"}, {"sd", "snd"}, {"si", "sin"},  {"sk", "slk"}, {"sl", "slv"},
      {"sn", "sna"}, {"so", "som"}, {"sq", "sqi"}, {"sr", "srp"},  {"su", "sun"}, {"sv", "swe"},
      {"sw", "swa"}, {"ta", "tam"}, {"te", "tel"}, {"tg", "tgk"},  {"th", "tha"}, {"tk", "tuk"},
      {"tl", "tgl"}, {"tr", "tur"}, {"tt", "tat"}, {"uk", "ukr"},  {"ur", "urd"}, {"uz", "uzb"},
      {"vi", "vie"}, {"yi", "yid"}, {"yo", "yor"}, {"yue", "yue"}, {"zh", "cmn"},
  };
  return table;
}

std::string LocalTranscript::body(const std::vector<RecognizedWord>& words,
                                  const std::vector<SpeakerSegment>& segments, const std::string& language,
                                  double duration) {
  std::vector<SpokenWord> spoken;
  spoken.reserve(words.size());
  // The clamped times only choose the voice. The word keeps its own times, which the other
  // overload clamps when writing.
  for (const auto& word : words) spoken.push_back({word, voiceOf(clamp(word, duration), segments)});
  return body(spoken, iso639_3(language), duration);
}

std::string LocalTranscript::body(const std::vector<SpokenWord>& spoken,
                                  const std::optional<std::string>& language, double duration) {
  std::map<std::int64_t, std::size_t> numbers;
  std::string text;
  JsonValue::Array elements;
  std::optional<std::string> previousID;
  double previousEnd = 0;
  for (const auto& [word, voice] : spoken) {
    auto trimmed = Unicode::trimmingWhitespace(word.text);
    // Blank words are dropped before a number is given out, so a voice with nothing but blank
    // words leaves no hole in the speaker numbers.
    if (trimmed.empty()) continue;
    const auto times = clamp(word, duration);
    // The size is read before the insertion, so a new voice gets the next free number and a known
    // one keeps its own: voices 7, 3, 7 become 0, 1, 0.
    const auto number = numbers.try_emplace(voice, numbers.size()).first->second;
    auto id = "speaker_" + std::to_string(number);
    // Tests the untrimmed text, because the leading white space is the word boundary. " Hel"
    // followed by "lo" gives two word elements and the text "Hello"; the first word never gets a
    // space before it.
    if (previousID && startsWithWhiteSpace(word.text)) {
      // The space belongs to the speaker before it and fills the pause. When words overlap, say an
      // end at 2.0 and a next start at 1.8, it becomes 2.0 to 2.0 instead of running backwards.
      elements.push_back(
          element(" ", "spacing", previousEnd, std::max(previousEnd, times.start), *previousID));
      text += ' ';
    }
    // Appended before the string is moved into its element. Text and elements grow together, so
    // joining the elements' texts gives the running text.
    text += trimmed;
    elements.push_back(element(std::move(trimmed), "word", times.start, times.end, id));
    previousEnd = times.end;
    previousID = std::move(id);
  }
  JsonObjectBuilder document;
  document.setIfPresent("language_code", language)
      .set("text", text)
      .set("audio_duration_secs", duration)
      .set("words", JsonValue::array(std::move(elements)));
  return SerdeJSON::encodeCompact(document.build());
}

std::string LocalTranscript::whisperLanguage(std::string_view setting) {
  const auto lower = asciiLowercased(setting);
  // Known keys pass in lower case, including the three-letter "haw" and "yue", for which iso639_1
  // has no answer.
  if (iso639_3Codes().contains(lower)) return lower;
  // Must come before iso639_1, which would turn "jav" into "jv" instead of the recogniser's code.
  if (lower == "jav") return "jw";
  // Three-letter codes are mapped back here, "deu" to "de" and "cmn" to "zh". An unknown setting
  // is returned with its case unchanged.
  if (auto code = iso639_1(setting)) return *code;
  return std::string(setting);
}

std::optional<std::string> LocalTranscript::iso639_1(std::string_view code) {
  const auto lower = asciiLowercased(code);
  // "jw" is a two-letter key of the table, so without this line the next check would return it as
  // it is.
  if (lower == "jw") return "jv";
  if (lower.size() == 2 && iso639_3Codes().contains(lower)) return lower;
  // The table is sorted, so the first match is the smallest key.
  for (const auto& [key, value] : iso639_3Codes())
    if (key.size() == 2 && value == lower) return key;
  return std::nullopt;
}

// "DE" gives "deu" and "zh" gives "cmn". A code that is already three letters long is mostly no
// key and comes back as written, so "DEU" stays in capitals.
std::string LocalTranscript::iso639_3(std::string_view code) {
  return lookup(iso639_3Codes(), asciiLowercased(code)).value_or(std::string(code));
}

// Goes through both tables: "German" to "de" to "deu". An unknown name gives none, since a name
// must not end up where a code is expected.
std::optional<std::string> LocalTranscript::iso639_3FromWhisperName(std::string_view name) {
  const auto code = lookup(whisperNames(), asciiLowercased(name));
  return code ? lookup(iso639_3Codes(), *code) : std::nullopt;
}

} // namespace velmora
