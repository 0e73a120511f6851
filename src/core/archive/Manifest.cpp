#include "core/archive/Manifest.h"

#include "core/foundation/SerdeJSON.h"

namespace velmora {

Manifest Manifest::forNewRecording(std::string id, std::string name, Timestamp startAt,
                                   std::uint64_t durationMs, Timestamp now) {
  Manifest manifest;
  manifest.id = std::move(id);
  manifest.name = std::move(name);
  manifest.startAt = startAt;
  manifest.durationMs = durationMs;
  manifest.firstSyncedAt = now;
  manifest.lastCheckedAt = now;
  manifest.lastChangedAt = now;
  return manifest;
}

std::string Manifest::encoded() const { return SerdeJSON::encodePrettyWithNewline(*this); }

JsonValue toJson(const Manifest& manifest) {
  return JsonObjectBuilder()
      .set("schema_version", manifest.schemaVersion)
      .set("id", manifest.id)
      .set("name", manifest.name)
      .set("start_at", manifest.startAt)
      .set("duration_ms", manifest.durationMs)
      .set("serial_number", manifest.serialNumber)
      .set("audio", manifest.audio)
      .set("first_synced_at", manifest.firstSyncedAt)
      .set("last_checked_at", manifest.lastCheckedAt)
      .set("last_changed_at", manifest.lastChangedAt)
      .set("removed_from_cloud_at", manifest.removedFromCloudAt)
      .setIfPresent("transcript", manifest.transcript)
      .setIfPresent("transcription_error", manifest.transcriptionError)
      .setIfPresent("cleanup", manifest.cleanup)
      .setIfPresent("summary", manifest.summary)
      .setIfPresent("processing_error", manifest.processingError)
      .setIfPresent("title", manifest.title)
      .setIfPresent("origin", manifest.origin)
      .setIfPresent("video", manifest.video)
      .setIfPresent("source_sha256", manifest.sourceSHA256)
      .build();
}

// The schema version is read like any other field; the reader of a folder
// judges it after the whole file has decoded.
Manifest fromJson(const JsonReader& reader, JsonType<Manifest>) {
  return {reader.required<std::uint32_t>("schema_version"),
          reader.required<std::string>("id"),
          reader.required<std::string>("name"),
          reader.required<Timestamp>("start_at"),
          reader.required<std::uint64_t>("duration_ms"),
          reader.optional<std::string>("serial_number"),
          reader.optional<AudioEntry>("audio"),
          reader.required<Timestamp>("first_synced_at"),
          reader.required<Timestamp>("last_checked_at"),
          reader.required<Timestamp>("last_changed_at"),
          reader.optional<Timestamp>("removed_from_cloud_at"),
          reader.optional<TranscriptEntry>("transcript"),
          reader.optional<TranscriptionErrorEntry>("transcription_error"),
          reader.optional<CleanupEntry>("cleanup"),
          reader.optional<SummaryEntry>("summary"),
          reader.optional<ProcessingErrorEntry>("processing_error"),
          reader.optional<TitleEntry>("title"),
          reader.optional<std::string>("origin"),
          reader.optional<VideoEntry>("video"),
          reader.optional<std::string>("source_sha256")};
}

} // namespace velmora
