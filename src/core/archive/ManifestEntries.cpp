#include "core/archive/ManifestEntries.h"

#include "core/foundation/JsonEncoding.h"
#include "core/foundation/JsonReader.h"

namespace velmora {

namespace {

template <typename Enum, std::size_t count, typename Text>
Enum enumFromText(const JsonReader& reader, const std::array<Enum, count>& all, Text text,
                  std::string_view what) {
  const auto stored = reader.as<std::string>();
  for (Enum value : all)
    if (text(value) == stored) return value;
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

JsonValue toJson(const AudioEntry& entry) {
  return JsonObjectBuilder()
      .set("file", entry.file)
      .set("bytes", entry.bytes)
      .set("etag", entry.etag)
      .set("sha256", entry.sha256)
      .build();
}

AudioEntry fromJson(const JsonReader& reader, JsonType<AudioEntry>) {
  return {reader.required<std::string>("file"), reader.required<std::uint64_t>("bytes"),
          reader.optional<std::string>("etag"), reader.required<std::string>("sha256")};
}

JsonValue toJson(const VideoEntry& entry) {
  return JsonObjectBuilder()
      .set("file", entry.file)
      .set("bytes", entry.bytes)
      .set("duration_ms", entry.durationMs)
      .build();
}

VideoEntry fromJson(const JsonReader& reader, JsonType<VideoEntry>) {
  return {reader.required<std::string>("file"), reader.required<std::uint64_t>("bytes"),
          reader.required<std::uint64_t>("duration_ms")};
}

JsonValue toJson(const TranscriptEntry& entry) {
  return JsonObjectBuilder()
      .set("file", entry.file)
      .set("raw_file", entry.rawFile)
      .set("model", entry.model)
      .set("language", entry.language)
      .set("audio_sha256", entry.audioSHA256)
      .set("audio_seconds", entry.audioSeconds)
      .set("speakers", entry.speakers)
      .set("words", entry.words)
      .set("transcribed_at", entry.transcribedAt)
      .setIfPresent("speaker_samples", entry.speakerSamples)
      .setIfPresent("transcript_sha256", entry.transcriptSHA256)
      .build();
}

TranscriptEntry fromJson(const JsonReader& reader, JsonType<TranscriptEntry>) {
  return {reader.required<std::string>("file"),
          reader.required<std::string>("raw_file"),
          reader.required<std::string>("model"),
          reader.optional<std::string>("language"),
          reader.required<std::string>("audio_sha256"),
          reader.optional<double>("audio_seconds"),
          reader.required<std::int64_t>("speakers"),
          reader.required<std::int64_t>("words"),
          reader.required<Timestamp>("transcribed_at"),
          reader.optional<std::vector<std::string>>("speaker_samples"),
          reader.optional<std::string>("transcript_sha256")};
}

JsonValue toJson(const TranscriptionErrorEntry& entry) {
  return JsonObjectBuilder()
      .set("class", entry.failureClass)
      .set("code", entry.code)
      .setIfPresent("status", entry.status)
      .set("attempts", entry.attempts)
      .set("last_attempt_at", entry.lastAttemptAt)
      .set("next_attempt_at", entry.nextAttemptAt)
      .setIfPresent("audio_sha256", entry.audioSHA256)
      .build();
}

TranscriptionErrorEntry fromJson(const JsonReader& reader, JsonType<TranscriptionErrorEntry>) {
  return {reader.required<FailureClass>("class"),        reader.required<std::string>("code"),
          reader.optional<std::uint16_t>("status"),      reader.required<std::uint32_t>("attempts"),
          reader.required<Timestamp>("last_attempt_at"), reader.optional<Timestamp>("next_attempt_at"),
          reader.optional<std::string>("audio_sha256")};
}

JsonValue toJson(const ProcessingErrorEntry& entry) {
  return JsonObjectBuilder()
      .set("step", entry.step)
      .set("class", entry.failureClass)
      .set("code", entry.code)
      .setIfPresent("status", entry.status)
      .set("attempts", entry.attempts)
      .set("last_attempt_at", entry.lastAttemptAt)
      .set("next_attempt_at", entry.nextAttemptAt)
      .set("transcript_sha256", entry.transcriptSHA256)
      .build();
}

ProcessingErrorEntry fromJson(const JsonReader& reader, JsonType<ProcessingErrorEntry>) {
  return {reader.required<RefineStep>("step"),           reader.required<FailureClass>("class"),
          reader.required<std::string>("code"),          reader.optional<std::uint16_t>("status"),
          reader.required<std::uint32_t>("attempts"),    reader.required<Timestamp>("last_attempt_at"),
          reader.optional<Timestamp>("next_attempt_at"), reader.required<std::string>("transcript_sha256")};
}

JsonValue toJson(const CleanupEntry& entry) {
  return JsonObjectBuilder()
      .set("file", entry.file)
      .set("provider", entry.provider)
      .set("model", entry.model)
      .set("transcript_sha256", entry.transcriptSHA256)
      .set("cleaned_at", entry.cleanedAt)
      .build();
}

CleanupEntry fromJson(const JsonReader& reader, JsonType<CleanupEntry>) {
  return {reader.required<std::string>("file"), reader.required<std::string>("provider"),
          reader.required<std::string>("model"), reader.required<std::string>("transcript_sha256"),
          reader.required<Timestamp>("cleaned_at")};
}

JsonValue toJson(const SummaryEntry& entry) {
  return JsonObjectBuilder()
      .set("title", entry.title)
      .set("file", entry.file)
      .set("provider", entry.provider)
      .set("model", entry.model)
      .set("transcript_sha256", entry.transcriptSHA256)
      .set("generated_at", entry.generatedAt)
      .setIfPresent("folder_suffix", entry.folderSuffix)
      .setIfPresent("markdown_sha256", entry.markdownSHA256)
      .build();
}

SummaryEntry fromJson(const JsonReader& reader, JsonType<SummaryEntry>) {
  return {reader.required<std::string>("title"),
          reader.required<std::string>("file"),
          reader.required<std::string>("provider"),
          reader.required<std::string>("model"),
          reader.required<std::string>("transcript_sha256"),
          reader.required<Timestamp>("generated_at"),
          reader.optional<std::string>("folder_suffix"),
          reader.optional<std::string>("markdown_sha256")};
}

JsonValue toJson(const TitleEntry& entry) {
  return JsonObjectBuilder()
      .set("text", entry.text)
      .set("edited_at", entry.editedAt)
      .setIfPresent("folder_suffix", entry.folderSuffix)
      .build();
}

TitleEntry fromJson(const JsonReader& reader, JsonType<TitleEntry>) {
  return {reader.required<std::string>("text"), reader.required<Timestamp>("edited_at"),
          reader.optional<std::string>("folder_suffix")};
}

} // namespace velmora
