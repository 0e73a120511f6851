/*
 * Turns an optional language code into the finished instruction text for a model request. The code
 * is trimmed and looked up in ICU for an English name, and that name, or a fallback wording,
 * replaces the placeholder in one of two constant templates. Nothing is kept between calls, so the
 * same code gives the same text as long as ICU's data does not change.
 */
#include "core/refine/RefineInstructions.h"

#include "core/foundation/Unicode.h"

#include <unicode/uloc.h>
#include <unicode/unistr.h>

#include <array>

namespace velmora::RefineInstructions {

// Numbers tie each answer to its item, so the model is told to return an item of pure hesitation
// with an empty text instead of dropping it. The placeholder stands here twice, once for the
// conversation and once to keep the answer in the same language. Apart from it the text is sent as
// written, so a change of wording changes what the model is asked to do.
const std::string_view cleanupTemplate =
    R"TEXT(You clean up a speech-to-text transcript of a conversation in {language}, so that it reads easily while still saying exactly what each speaker said, in the way they said it. The user message holds numbered items. Each item starts with a line "@@<number>", followed by the text of what one speaker said in one turn.

Return every item with the same number, in the same order and in the same format: a line "@@<number>", then the cleaned text.

Remove what carries no meaning:
- hesitation sounds such as "uh", "uhm", "eh", "ehm", "hm", "mhm";
- filler words where they are only padding (in Czech for example "no", "jako", "jakoby", "prostě", "vlastně", "teda", "že jo", "jo" and an opening "tak"); keep such a word where it means something, for example as an answer;
- stutters, and words or phrases said twice or more in a row: keep them once;
- false starts that the speaker at once replaces with another wording.

Repair what the recognition got wrong:
- punctuation and capitalisation;
- a word that is clearly a mis-recognition of another word, judged from the context.

Leave everything else as it is:
- Keep the speaker's own words, word order and register. Spoken and colloquial forms stay as they are: do not turn them into standard written forms, and do not improve the style.
- A question stays a question and a statement stays a statement.
- A sentence that is cut off, by the speaker or by someone else, ends with "…". Do not finish it, and do not end it with a full stop or with nothing.
- Do not summarise, translate, reorder, add or leave out content, and do not move text from one item to another. Keep the text in {language}.

An item that is only hesitation or filler is returned with its number and an empty text. Answer with the items only: no introduction, no notes, no code fences.)TEXT";

// The answer's form is positional: the title is the first line, an empty line follows, and the
// rest is the Markdown summary. A change to that order or to the title's rules has to agree with
// the code that reads the answer. The placeholder occurs twice here as well.
const std::string_view summaryTemplate =
    R"TEXT(You name and summarise a recording from its transcript, a conversation in {language}. The transcript has one block per turn: the speaker's label in bold, the time in brackets, then what was said.

Answer in exactly this form:
- On the first line, one title of at most eight words for the recording, naming its topic, and the company or organisation involved when that is clear. Name a person only when the recording is about that person. No quotation marks, no date, no full stop.
- Then one empty line.
- Then a summary in Markdown: a short overview paragraph with no heading; then, each under a "##" heading, the main points as a list, and the decisions and the action items with who owns each. Leave out a section the recording has nothing for.

Report what matters to someone who needs to know what was discussed and agreed: facts, figures, dates, reasons and commitments. Leave out greetings, small procedure (that a call is recorded, that an identity was checked) and anything said only in passing. Where the speakers are labelled only "Speaker 1" and so on, describe them by their role in the conversation when it is clear. Write everything in {language}. State only what was said; if something is unclear or was left open, say so instead of guessing. Answer with the title and the summary only.)TEXT";

namespace {

// Has to match the spelling in both templates exactly; a marker spelled otherwise would stay in
// the text sent to the model.
constexpr std::string_view placeholder = "{language}";
// Worded to fit where a language name would stand: "a conversation in the language of the
// transcript".
constexpr std::string_view unknownLanguage = "the language of the transcript";

// One pass: the inserted name is never searched again.
std::string filled(std::string_view text, std::string_view name) {
  std::string result;
  // Each round copies the text before the marker, adds the name and cuts both off the front of the
  // view. With "in {language}." and "Czech" the first round gives "in Czech" and leaves ".", which
  // holds no marker, so the loop ends.
  for (auto found = text.find(placeholder); found != std::string_view::npos; found = text.find(placeholder)) {
    result.append(text.substr(0, found)).append(name);
    text.remove_prefix(found + placeholder.size());
  }
  // What follows the last marker is still missing here; a text without a marker comes back whole.
  return result.append(text);
}

// The English display name from ICU's locale data; none when it has none.
std::optional<std::string> englishDisplayName(const std::string& code) {
  // ICU reads a C string, which ends at the first NUL. A code such as "cs", NUL, "x" would
  // otherwise be named as if it were only "cs".
  if (code.find('\0') != std::string::npos) return std::nullopt;
  std::array<UChar, 256> buffer{};
  // ICU functions do nothing when they are handed a failed status, so it has to start as no error.
  UErrorCode status = U_ZERO_ERROR;
  // The display locale is fixed, so the name is English whatever the computer's own locale is. The
  // returned length counts UTF-16 units without the terminator; one that reaches the buffer's 256
  // means the name did not fit with its terminator, and it is then treated as unknown.
  const auto length = uloc_getDisplayLanguage(code.c_str(), "en_US_POSIX", buffer.data(),
                                              static_cast<int32_t>(buffer.size()), &status);
  // Without data ICU answers with the code and this warning.
  if (U_FAILURE(status) || status == U_USING_DEFAULT_WARNING || length <= 0 ||
      length >= static_cast<int32_t>(buffer.size()))
    return std::nullopt;
  std::string name;
  icu::UnicodeString(buffer.data(), length).toUTF8String(name);
  return name;
}

} // namespace

std::string cleanup(const std::optional<std::string>& language) {
  return filled(cleanupTemplate, languageName(language));
}

std::string summary(const std::optional<std::string>& language) {
  return filled(summaryTemplate, languageName(language));
}

std::string languageName(const std::optional<std::string>& code) {
  // A missing code becomes an empty string, so no code and a code of only spaces take the same
  // path below.
  const auto trimmed = code ? Unicode::trimmingWhitespace(*code) : std::string();
  if (trimmed.empty()) return std::string(unknownLanguage);
  // " cs " arrives here as "cs" and becomes "Czech"; a code ICU has no name for goes into the
  // instructions as it is.
  return englishDisplayName(trimmed).value_or(trimmed);
}

} // namespace velmora::RefineInstructions
