/*
 * Turns the manifest entries and their two enums into JSON and back. An enum travels as its text,
 * and reading searches the list of its values for the one with that text. A record goes to
 * ManifestJson, which walks its field list in manifestFields, so its keys and the treatment of
 * absent values are settled there. The unnamed JsonType argument of fromJson picks the overload,
 * since functions cannot be overloaded on return type alone.
 */
#include "core/archive/ManifestEntries.h"

#include "core/archive/ManifestJson.h"

namespace velmora {

namespace {

// Compares with the same text function that writes the value, so both directions share one
// spelling. The match is exact: "rejected" is found, "Rejected" fails. A value left out of `all`
// could be written but not read back.
template <typename Enum, std::size_t count, typename Text>
Enum enumFromText(const JsonReader& reader, const std::array<Enum, count>& all, Text text,
                  std::string_view what) {
  const auto stored = reader.as<std::string>();
  for (Enum value : all)
    if (text(value) == stored) return value;
  // No return follows, so this relies on fail never returning.
  reader.fail("unknown " + std::string(what) + " \"" + stored + "\"");
}

} // namespace

std::string_view failureClassText(FailureClass failureClass) {
  switch (failureClass) {
  case FailureClass::transient:
    return "transient";
  case FailureClass::rejected:
    return "rejected";
  }
  // Reached only by a value outside the enumerators, such as one cast from a number.
  return "transient";
}

std::string_view refineStepText(RefineStep step) {
  switch (step) {
  case RefineStep::cleanup:
    return "cleanup";
  case RefineStep::summary:
    return "summary";
  }
  return "cleanup";
}

JsonValue toJson(FailureClass value) { return JsonValue::string(std::string(failureClassText(value))); }
JsonValue toJson(RefineStep value) { return JsonValue::string(std::string(refineStepText(value))); }

FailureClass fromJson(const JsonReader& reader, JsonType<FailureClass>) {
  return enumFromText(reader, allFailureClasses, failureClassText, "failure class");
}

RefineStep fromJson(const JsonReader& reader, JsonType<RefineStep>) {
  return enumFromText(reader, allRefineSteps, refineStepText, "refinement step");
}

JsonValue toJson(const AudioEntry& entry) { return ManifestJson::encode(entry); }
AudioEntry fromJson(const JsonReader& reader, JsonType<AudioEntry>) {
  return ManifestJson::decode<AudioEntry>(reader);
}

JsonValue toJson(const VideoEntry& entry) { return ManifestJson::encode(entry); }
VideoEntry fromJson(const JsonReader& reader, JsonType<VideoEntry>) {
  return ManifestJson::decode<VideoEntry>(reader);
}

// Without a language the key is written as null, without speaker samples it is left out; decoding
// reads both as none.
JsonValue toJson(const TranscriptEntry& entry) { return ManifestJson::encode(entry); }
TranscriptEntry fromJson(const JsonReader& reader, JsonType<TranscriptEntry>) {
  return ManifestJson::decode<TranscriptEntry>(reader);
}

JsonValue toJson(const TranscriptionErrorEntry& entry) { return ManifestJson::encode(entry); }
TranscriptionErrorEntry fromJson(const JsonReader& reader, JsonType<TranscriptionErrorEntry>) {
  return ManifestJson::decode<TranscriptionErrorEntry>(reader);
}

JsonValue toJson(const ProcessingErrorEntry& entry) { return ManifestJson::encode(entry); }
ProcessingErrorEntry fromJson(const JsonReader& reader, JsonType<ProcessingErrorEntry>) {
  return ManifestJson::decode<ProcessingErrorEntry>(reader);
}

JsonValue toJson(const CleanupEntry& entry) { return ManifestJson::encode(entry); }
CleanupEntry fromJson(const JsonReader& reader, JsonType<CleanupEntry>) {
  return ManifestJson::decode<CleanupEntry>(reader);
}

JsonValue toJson(const SummaryEntry& entry) { return ManifestJson::encode(entry); }
SummaryEntry fromJson(const JsonReader& reader, JsonType<SummaryEntry>) {
  return ManifestJson::decode<SummaryEntry>(reader);
}

JsonValue toJson(const TitleEntry& entry) { return ManifestJson::encode(entry); }
TitleEntry fromJson(const JsonReader& reader, JsonType<TitleEntry>) {
  return ManifestJson::decode<TitleEntry>(reader);
}

} // namespace velmora
