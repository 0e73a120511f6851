#pragma once

#include "core/foundation/Timestamp.h"
#include "core/transcribe/Transcript.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace velmora {

class JsonValue;
class JsonReader;
template <typename T> struct JsonType;

// The user's corrections of one raw transcript, stored as
// ".transcript.edits.json" in the recording's folder: rewritten turns and
// names of the speakers the speech service did not identify. They belong to
// the raw transcript whose SHA-256 they name and are ignored once it changes.
struct TranscriptEdits {
  static constexpr std::uint32_t currentVersion = 1;

  std::uint32_t version = currentVersion;
  // Lower-case hexadecimal SHA-256 of the raw transcript's bytes.
  std::string rawSHA256;
  Timestamp changedAt;
  // Names of numbered speakers ("speaker_" and digits) in this recording.
  std::map<std::string, std::string> speakerNames;
  // Corrected texts by the index of the first base turn they replace.
  std::map<std::int64_t, std::string> turns;
  // How many base turns a correction covers, when two or more.
  std::map<std::int64_t, std::int64_t> spans;

  // The decoded file of the folder; none when it is missing, unreadable or
  // does not decode.
  static std::optional<TranscriptEdits> load(const std::filesystem::path& dir);
  // The same for a writer of the file: one that cannot be read at this
  // moment fails with FileSystemError (or std::bad_alloc).
  static std::optional<TranscriptEdits> loadForChange(const std::filesystem::path& dir);
  // Pretty JSON with a final line feed.
  std::string encoded() const;
  // Version 1, made against exactly this raw transcript, and every
  // correction inside its base turns.
  bool applies(std::string_view rawSHA256, std::size_t baseTurns) const;
  // Each correction with the range of base turns it replaces. A range that
  // cannot exist (a negative or overflowing index, possible only in a file
  // edited by hand) is left out; such edits never apply.
  Transcript::Edits corrections() const;
  // Stores the text for the range; the caller trims it and refuses a blank one.
  void correct(Transcript::Range range, std::string text);
  // A copy without the correction of exactly this range.
  TranscriptEdits without(Transcript::Range range) const;
  bool isEmpty() const { return speakerNames.empty() && turns.empty(); }

  bool operator==(const TranscriptEdits&) const = default;
};

JsonValue toJson(const TranscriptEdits& edits);
// Unknown members are ignored; a member name of "turns" or "spans" that is
// not a decimal integer fails with "a turn index is not a number".
TranscriptEdits fromJson(const JsonReader& reader, JsonType<TranscriptEdits>);

} // namespace velmora
