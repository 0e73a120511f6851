/*
 * Turns the words of a transcript response into labelled speaker turns and their Markdown.
 * `baseTurns` first cuts the words into runs of one voice; `turns` then joins neighbouring runs of
 * one person, while `groupText` picks each text from a correction, the cleaned entries or the raw
 * words. `markdown` writes the result and `render` adds the counts. Base-turn indexes tie these
 * steps together: cleaned entries and edits are matched by them, so cutting the words differently
 * would attach stored texts to the wrong speech.
 */
#include "core/transcribe/Transcript.h"

#include "core/foundation/Unicode.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

namespace velmora {

namespace {

// Two library voices named alike are one person; an anonymous voice is only
// ever itself.
bool sameIdentity(const std::string& a, const std::string& b, const Transcript::Names& names) {
  if (a == b) return true;
  if (Transcript::isUnidentified(a) || Transcript::isUnidentified(b)) return false;
  const auto nameA = names.find(a);
  const auto nameB = names.find(b);
  if (nameA == names.end() || nameB == names.end()) return false;
  // Names are compared in NFC, so an accented letter stored as one code point equals the same
  // letter stored as a base letter plus a combining mark.
  return Unicode::nfc(nameA->second) == Unicode::nfc(nameB->second);
}

std::optional<double> firstStart(const std::vector<Transcript::BaseTurn>& base, Transcript::Range range) {
  for (auto index = range.lower; index < range.upper; ++index)
    if (base[index].start) return base[index].start;
  return std::nullopt;
}

struct GroupText {
  std::string text;
  std::optional<double> start;
};

// Tries the sources in order: a correction for exactly this range, the cleaned entries, the raw
// text. A correction that is blank after trimming falls through to the next source. If cleaned
// entries are given but all blank, the text comes back empty, with no fallback to the raw words.
GroupText groupText(const std::vector<Transcript::BaseTurn>& base, Transcript::Range range,
                    const std::optional<std::vector<std::string>>& cleaned, const Transcript::Edits& edits) {
  const auto groupStart = firstStart(base, range);
  if (const auto edit = edits.find(range); edit != edits.end()) {
    auto text = Unicode::trimmingWhitespace(edit->second);
    if (!text.empty()) return {std::move(text), groupStart};
  }
  if (cleaned) {
    std::string joined;
    std::optional<double> start;
    for (auto index = range.lower; index < range.upper; ++index) {
      auto entry = Unicode::trimmingWhitespace((*cleaned)[index]);
      if (entry.empty()) continue;
      // Blank entries are skipped before this, so the start belongs to text that is shown: with
      // entries "" at 1.0 and "Yes" at 4.0 the turn starts at 4.0.
      if (!start) start = base[index].start;
      if (!joined.empty()) joined += ' ';
      joined += entry;
    }
    return {std::move(joined), start ? start : groupStart};
  }
  std::string raw;
  // No separator is needed here, since each base turn already holds the spacing that followed its
  // words.
  for (auto index = range.lower; index < range.upper; ++index) raw += base[index].text;
  return {Unicode::trimmingWhitespace(raw), groupStart};
}

std::string twoDigits(std::uint64_t value) { return fmt::format("{:02}", value); }

} // namespace

bool Transcript::isUnidentified(std::string_view id) {
  constexpr std::string_view prefix = "speaker_";
  if (!id.starts_with(prefix) || id.size() == prefix.size()) return false;
  return std::all_of(id.begin() + prefix.size(), id.end(), [](char c) { return c >= '0' && c <= '9'; });
}

std::vector<Transcript::BaseTurn> Transcript::baseTurns(const TranscriptResponse& response) {
  std::vector<BaseTurn> turns;
  for (const auto& word : response.words) {
    if (word.kind == WordKind::spacing) {
      // Spacing stays with the turn before it, even when the next word changes the voice; spacing
      // ahead of the first word is dropped.
      if (!turns.empty()) turns.back().text += word.text;
      continue;
    }
    if (word.kind != WordKind::word) continue;
    // Only two known, different IDs start a new turn. A word without an ID joins the current turn,
    // and a turn that began without one takes the first ID it meets: words with no ID, speaker_0
    // and speaker_1 give two turns, the first owned by speaker_0.
    const bool otherVoice =
        !turns.empty() && word.speakerID && turns.back().speaker && *turns.back().speaker != *word.speakerID;
    if (turns.empty() || otherVoice) turns.push_back({word.speakerID, std::nullopt, ""});
    auto& turn = turns.back();
    turn.text += word.text;
    if (!turn.speaker) turn.speaker = word.speakerID;
    if (!turn.start) turn.start = word.start;
  }
  return turns;
}

Transcript::Speakers Transcript::Speakers::of(const TranscriptResponse& response) {
  Speakers speakers;
  for (const auto& word : response.words)
    if (word.kind == WordKind::word && word.speakerID) speakers.see(*word.speakerID);
  return speakers;
}

void Transcript::Speakers::see(const std::string& id) {
  if (!isUnidentified(id)) {
    identified.insert(id);
    return;
  }
  // The number follows the order of appearance, not the digits in the ID: if speaker_7 is heard
  // before speaker_2, they become 1 and 2. An ID seen again keeps its number.
  if (!numbers.contains(id)) numbers.emplace(id, static_cast<int>(numbers.size()) + 1);
}

std::string Transcript::Speakers::label(const std::string& id, const Names& names,
                                        const Names& localNames) const {
  if (const auto number = numbers.find(id); number != numbers.end()) {
    if (const auto local = localNames.find(id); local != localNames.end()) return local->second;
    return "Speaker " + std::to_string(number->second);
  }
  if (const auto name = names.find(id); name != names.end()) return name->second;
  return id;
}

std::vector<Transcript::Turn> Transcript::turns(const TranscriptResponse& response, const Names& names,
                                                const Names& localNames,
                                                const std::optional<std::vector<std::string>>& cleaned,
                                                const Edits& edits) {
  const auto speakers = Speakers::of(response);
  const auto base = baseTurns(response);
  // Entries are matched to base turns by position alone, so a list of another length is ignored as
  // a whole; `groupText` could otherwise index past its end.
  const auto usableCleaned = cleaned && cleaned->size() == base.size() ? cleaned : std::nullopt;

  std::vector<Turn> result;
  std::size_t first = 0;
  while (first < base.size()) {
    std::size_t end = first + 1;
    // Neighbouring base turns have different IDs, so a group can only begin to grow through equal
    // library names. With voices a and b both named Ann, the runs a, b, a become one turn with
    // range 0 to 3. A changed name can thus change the ranges, and an edit stored for the former
    // range is no longer found.
    while (end < base.size() && base[first].speaker && base[end].speaker &&
           sameIdentity(*base[first].speaker, *base[end].speaker, names))
      ++end;
    const Range range{first, end};
    auto [text, start] = groupText(base, range, usableCleaned, edits);
    // A group without text yields no turn, yet its indexes stay used up, so the IDs of later turns
    // may have gaps.
    if (!text.empty()) {
      const auto& speaker = base[first].speaker;
      auto label = speaker ? speakers.label(*speaker, names, localNames) : std::string(unknownSpeaker);
      result.push_back({first, range, speaker, std::move(label), start.value_or(0), std::move(text)});
    }
    first = end;
  }
  return result;
}

std::string Transcript::markdown(const std::vector<Turn>& turns) {
  std::string text;
  for (const auto& turn : turns) {
    if (!text.empty()) text += "\n\n";
    text += "**" + turn.label + "** [" + hms(turn.start) + "]\n\n" + turn.text;
  }
  if (!text.empty()) text += '\n';
  return text;
}

Transcript::Rendered Transcript::render(const TranscriptResponse& response, const Names& names,
                                        const Names& localNames,
                                        const std::optional<std::vector<std::string>>& cleaned,
                                        const Edits& edits) {
  // Counted from the response rather than from the turns, so cleaning and corrections do not alter
  // the number.
  const auto words = std::count_if(response.words.begin(), response.words.end(),
                                   [](const Word& word) { return word.kind == WordKind::word; });
  return {markdown(turns(response, names, localNames, cleaned, edits)), Speakers::of(response).count(),
          static_cast<std::size_t>(words)};
}

std::string Transcript::hms(double seconds) {
  constexpr double wordLimit = 18446744073709551616.0; // 2^64
  std::uint64_t whole = 0;
  // Converting a double outside the integer's range is undefined, so NaN, infinities and negative
  // values end as 0 and values from 2^64 upwards are capped. For 3725.9 the whole seconds are
  // 3725, written as 01:02:05.
  if (std::isfinite(seconds) && seconds > 0)
    whole = seconds >= wordLimit ? std::numeric_limits<std::uint64_t>::max()
                                 : static_cast<std::uint64_t>(std::floor(seconds));
  return twoDigits(whole / 3600) + ":" + twoDigits(whole / 60 % 60) + ":" + twoDigits(whole % 60);
}

std::vector<std::string> Transcript::speakersByVoice(const TranscriptResponse& response) {
  struct Voice {
    std::string id;
    double spoken = 0;
    std::size_t words = 0;
  };
  std::vector<Voice> voices; // in order of first appearance
  std::map<std::string, std::size_t> positions;
  for (const auto& word : response.words) {
    if (word.kind != WordKind::word || !word.speakerID) continue;
    // `emplace` leaves a known ID's position alone. Positions are kept instead of pointers because
    // growing `voices` may move its elements.
    auto [position, added] = positions.emplace(*word.speakerID, voices.size());
    if (added) voices.push_back({*word.speakerID});
    auto& voice = voices[position->second];
    ++voice.words;
    // Only positive spans count, so a time that is not a number adds nothing.
    if (word.start && word.end && *word.end - *word.start > 0) voice.spoken += *word.end - *word.start;
  }
  // The sort has to be stable: voices equal in time and words keep their order of first appearance
  // only because of that.
  std::stable_sort(voices.begin(), voices.end(), [](const Voice& a, const Voice& b) {
    if (a.spoken != b.spoken) return a.spoken > b.spoken;
    return a.words > b.words;
  });
  std::vector<std::string> ids;
  for (auto& voice : voices) ids.push_back(std::move(voice.id));
  return ids;
}

} // namespace velmora
