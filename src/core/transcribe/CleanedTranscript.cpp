/*
 * Keeps the cleaned texts of a transcript as JSON beside the recording. Loading checks only that
 * the file decodes, so callers ask `applies` before they match texts to turns by position.
 */
#include "core/transcribe/CleanedTranscript.h"

#include "core/archive/Manifest.h"
#include "core/foundation/SerdeJSON.h"
#include "core/transcribe/TranscriptSideFile.h"

namespace velmora {

std::optional<CleanedTranscript> CleanedTranscript::load(const std::filesystem::path& dir) {
  return TranscriptSideFile::load<CleanedTranscript>(dir / Manifest::cleanedTranscriptFile);
}

std::string CleanedTranscript::encoded() const { return SerdeJSON::encodePrettyWithNewline(*this); }

// All three must hold: with 12 texts for 13 base turns, or a digest of other bytes, positions
// would no longer correspond.
bool CleanedTranscript::applies(std::string_view sha256, std::size_t baseTurns) const {
  return version == currentVersion && rawSHA256 == sha256 && turns.size() == baseTurns;
}

JsonValue toJson(const CleanedTranscript& cleaned) {
  return JsonObjectBuilder()
      .set("version", cleaned.version)
      .set("raw_sha256", cleaned.rawSHA256)
      .set("provider", cleaned.provider)
      .set("model", cleaned.model)
      .set("turns", cleaned.turns)
      .build();
}

// The values fill the struct by position, so their order must follow the order in which the
// members are declared.
CleanedTranscript fromJson(const JsonReader& reader, JsonType<CleanedTranscript>) {
  return {
      reader.required<std::uint32_t>("version"),          reader.required<std::string>("raw_sha256"),
      reader.required<std::string>("provider"),           reader.required<std::string>("model"),
      reader.required<std::vector<std::string>>("turns"),
  };
}

} // namespace velmora
