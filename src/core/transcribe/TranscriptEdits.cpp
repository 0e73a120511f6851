/*
 * Keeps a user's corrections of one raw transcript and converts them between JSON, their stored
 * form and the edits that `Transcript::turns` looks up. `turns` and `spans` share the start index
 * as key, and a start without a span covers one base turn, so changes have to keep both maps in
 * step. `fromJson` brings stored data into that form. Callers use `applies` to test the edits
 * against a transcript, since `corrections` checks neither the hash nor the number of base turns.
 */
#include "core/transcribe/TranscriptEdits.h"

#include "core/archive/Manifest.h"
#include "core/foundation/DecimalInteger.h"
#include "core/foundation/SerdeJSON.h"
#include "core/foundation/Unicode.h"
#include "core/settings/TranscriptionSettings.h"
#include "core/transcribe/TranscriptSideFile.h"

namespace velmora {

namespace {

// Indexes and spans can come from a file, and signed overflow is undefined in C++, so the sum is
// checked and none is returned when it does not fit.
std::optional<std::int64_t> adding(std::int64_t a, std::int64_t b) {
  std::int64_t sum = 0;
  if (__builtin_add_overflow(a, b, &sum)) return std::nullopt;
  return sum;
}

std::int64_t spanAt(const TranscriptEdits& edits, std::int64_t start) {
  const auto span = edits.spans.find(start);
  return span == edits.spans.end() ? 1 : span->second;
}

// Where the correction at `start` ends; none when that leaves the integer range.
std::optional<std::int64_t> correctionEnd(const TranscriptEdits& edits, std::int64_t start) {
  return adding(start, spanAt(edits, start));
}

// A map keyed by base-turn index, written with the indexes in numeric order.
template <typename T> JsonValue indexedObject(const std::map<std::int64_t, T>& entries) {
  JsonValue::Object members;
  for (const auto& [index, value] : entries) members.push_back({std::to_string(index), encodeJson(value)});
  return JsonValue::object(std::move(members));
}

// Of two member names that read as one index, the first in the reader's order stays.
template <typename T> std::map<std::int64_t, T> readIndexed(const JsonReader& reader, std::string_view key) {
  std::map<std::int64_t, T> result;
  // An absent or null member reads as an empty map, which lets `toJson` leave out "spans" when
  // there are none.
  if (!reader.contains(key) || reader.member(key).isNull()) return result;
  const auto object = reader.member(key);
  for (auto& [name, value] : object.as<std::map<std::string, T>>()) {
    const auto index = parseDecimalInteger(name);
    if (!index) object.fail("a turn index is not a number");
    result.emplace(*index, std::move(value));
  }
  return result;
}

std::map<std::string, std::string> readSpeakerNames(const JsonReader& reader) {
  auto names = reader.optional<std::map<std::string, std::string>>("speaker_names")
                   .value_or(std::map<std::string, std::string>{});
  // Names stored for voices that the speaker library identifies are dropped here; only IDs of the
  // numbered form can carry a local name.
  std::erase_if(names, [](const auto& entry) { return !Transcript::isUnidentified(entry.first); });
  return TranscriptionSettings::cleanSpeakerNames(names);
}

// A blank correction is dropped; one that directly follows a correction
// (an older way of storing a correction over several base turns) widens it.
void foldBlankCorrections(TranscriptEdits& edits) {
  std::optional<std::int64_t> remembered;
  for (auto entry = edits.turns.begin(); entry != edits.turns.end();) {
    const auto index = entry->first;
    if (!Unicode::trimmingWhitespace(entry->second).empty()) {
      remembered = index;
      ++entry;
      continue;
    }
    // With text at 3 and blanks at 4 and 5, the correction at 3 ends at 4, so the first blank
    // widens it to span 2; it then ends at 5 and the second makes it 3. A blank after a gap, or
    // one with a span of its own, is dropped without widening anything. This relies on the map's
    // ascending order.
    if (remembered && !edits.spans.contains(index) && correctionEnd(edits, *remembered) == index)
      if (const auto widened = adding(index - *remembered, 1)) edits.spans[*remembered] = *widened;
    edits.spans.erase(index);
    entry = edits.turns.erase(entry);
  }
}

} // namespace

std::optional<TranscriptEdits> TranscriptEdits::load(const std::filesystem::path& dir) {
  return TranscriptSideFile::load<TranscriptEdits>(dir / Manifest::transcriptEditsFile);
}

std::optional<TranscriptEdits> TranscriptEdits::loadForChange(const std::filesystem::path& dir) {
  return TranscriptSideFile::loadForChange<TranscriptEdits>(dir / Manifest::transcriptEditsFile);
}

std::string TranscriptEdits::encoded() const { return SerdeJSON::encodePrettyWithNewline(*this); }

bool TranscriptEdits::applies(std::string_view sha256, std::size_t baseTurns) const {
  if (version != currentVersion || rawSHA256 != sha256) return false;
  for (const auto& entry : turns) {
    const auto start = entry.first;
    const auto end = correctionEnd(*this, start);
    // The sign and order tests must come before the cast, which would turn a negative end into a
    // huge number. With 5 base turns, start 3 and span 2 end at 5 and pass; span 3 ends at 6 and
    // fails. One such correction rejects the whole set.
    if (start < 0 || !end || *end < start || static_cast<std::uint64_t>(*end) > baseTurns) return false;
  }
  return true;
}

Transcript::Edits TranscriptEdits::corrections() const {
  Transcript::Edits result;
  for (const auto& [start, text] : turns) {
    const auto end = correctionEnd(*this, start);
    if (start < 0 || !end || *end < start) continue;
    result.emplace(Transcript::Range{static_cast<std::size_t>(start), static_cast<std::size_t>(*end)}, text);
  }
  return result;
}

// An earlier span at the same start must go when the new range covers a single base turn, or the
// text would still replace the old, wider range. The hash and `changedAt` are left as they are.
void TranscriptEdits::correct(Transcript::Range range, std::string text) {
  const auto start = static_cast<std::int64_t>(range.lower);
  const auto span = static_cast<std::int64_t>(range.upper) - start;
  turns[start] = std::move(text);
  if (span >= 2)
    spans[start] = span;
  else
    spans.erase(start);
}

TranscriptEdits TranscriptEdits::without(Transcript::Range range) const {
  auto copy = *this;
  const auto start = static_cast<std::int64_t>(range.lower);
  // Both ends must match: a correction at 3 with span 2 is removed for the range 3 to 5, while 3
  // to 4 returns an unchanged copy.
  if (turns.contains(start) && correctionEnd(*this, start) == static_cast<std::int64_t>(range.upper)) {
    copy.turns.erase(start);
    copy.spans.erase(start);
  }
  return copy;
}

JsonValue toJson(const TranscriptEdits& edits) {
  JsonObjectBuilder builder;
  builder.set("version", edits.version)
      .set("raw_sha256", edits.rawSHA256)
      .set("changed_at", edits.changedAt)
      .set("speaker_names", edits.speakerNames)
      .set("turns", indexedObject(edits.turns));
  if (!edits.spans.empty()) builder.set("spans", indexedObject(edits.spans));
  return builder.build();
}

TranscriptEdits fromJson(const JsonReader& reader, JsonType<TranscriptEdits>) {
  TranscriptEdits edits{
      reader.required<std::uint32_t>("version"), reader.required<std::string>("raw_sha256"),
      reader.required<Timestamp>("changed_at"),  readSpeakerNames(reader),
      readIndexed<std::string>(reader, "turns"), readIndexed<std::int64_t>(reader, "spans"),
  };
  // This has to run before the folding: a leftover span of 1 on a blank entry would count as its
  // own span and keep the correction before it from being widened.
  std::erase_if(edits.spans,
                [&](const auto& span) { return span.second < 2 || !edits.turns.contains(span.first); });
  foldBlankCorrections(edits);
  return edits;
}

} // namespace velmora
