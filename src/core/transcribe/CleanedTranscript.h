#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

class JsonValue;
class JsonReader;
template <typename T> struct JsonType;

// A transcript as the cleanup left it, stored as ".transcript.clean.json" in
// the recording's folder: one cleaned text per base turn of the raw
// transcript whose SHA-256 it names.
struct CleanedTranscript {
  static constexpr std::uint32_t currentVersion = 1;

  std::uint32_t version = currentVersion;
  // Lower-case hexadecimal SHA-256 of the raw transcript bytes that were cleaned.
  std::string rawSHA256;
  // The stored name of the provider whose model cleaned it.
  std::string provider;
  std::string model;
  // One per base turn, in order; empty for a turn the cleanup emptied.
  std::vector<std::string> turns;

  // The decoded file of the folder; none when it is missing, unreadable or
  // does not decode.
  static std::optional<CleanedTranscript> load(const std::filesystem::path& dir);
  // Pretty JSON with a final line feed.
  std::string encoded() const;
  // Version 1, made from exactly this raw transcript, one text per base turn.
  bool applies(std::string_view rawSHA256, std::size_t baseTurns) const;

  bool operator==(const CleanedTranscript&) const = default;
};

JsonValue toJson(const CleanedTranscript& cleaned);
// All five members are required; unknown members are ignored.
CleanedTranscript fromJson(const JsonReader& reader, JsonType<CleanedTranscript>);

} // namespace velmora
