#pragma once

#include "core/archive/Manifest.h"
#include "core/archive/ManifestEntries.h"
#include "core/foundation/Same.h"

// The one list of each manifest record's fields, in the order of the file's
// keys, with each key and what an absent value becomes in the file. The
// JSON reader and writer and the scan index's binary form all walk it: a
// visitor is called as `fields(key, field)`, or as `fields(key, field,
// WhenAbsent::leftOut)` for an optional field whose key the file leaves out
// when absent, with the field const when the record is. Each record is taken apart whole by a structured
// binding, so a field added to a record fails to compile here until it is
// listed.
namespace velmora {

// What the file holds for an optional field without a value.
enum class WhenAbsent { writtenAsNull, leftOut };

template <typename Fields> void manifestFields(Fields&& fields, Same<AudioEntry> auto& entry) {
  auto& [file, bytes, etag, sha256] = entry;
  fields("file", file);
  fields("bytes", bytes);
  fields("etag", etag);
  fields("sha256", sha256);
}

template <typename Fields> void manifestFields(Fields&& fields, Same<VideoEntry> auto& entry) {
  auto& [file, bytes, durationMs] = entry;
  fields("file", file);
  fields("bytes", bytes);
  fields("duration_ms", durationMs);
}

template <typename Fields> void manifestFields(Fields&& fields, Same<TranscriptEntry> auto& entry) {
  auto& [file, rawFile, model, language, audioSHA256, audioSeconds, speakers, words, transcribedAt,
         speakerSamples, transcriptSHA256] = entry;
  fields("file", file);
  fields("raw_file", rawFile);
  fields("model", model);
  fields("language", language);
  fields("audio_sha256", audioSHA256);
  fields("audio_seconds", audioSeconds);
  fields("speakers", speakers);
  fields("words", words);
  fields("transcribed_at", transcribedAt);
  fields("speaker_samples", speakerSamples, WhenAbsent::leftOut);
  fields("transcript_sha256", transcriptSHA256, WhenAbsent::leftOut);
}

template <typename Fields> void manifestFields(Fields&& fields, Same<TranscriptionErrorEntry> auto& entry) {
  auto& [failureClass, code, status, attempts, lastAttemptAt, nextAttemptAt, audioSHA256] = entry;
  fields("class", failureClass);
  fields("code", code);
  fields("status", status, WhenAbsent::leftOut);
  fields("attempts", attempts);
  fields("last_attempt_at", lastAttemptAt);
  fields("next_attempt_at", nextAttemptAt);
  fields("audio_sha256", audioSHA256, WhenAbsent::leftOut);
}

template <typename Fields> void manifestFields(Fields&& fields, Same<ProcessingErrorEntry> auto& entry) {
  auto& [step, failureClass, code, status, attempts, lastAttemptAt, nextAttemptAt, transcriptSHA256] = entry;
  fields("step", step);
  fields("class", failureClass);
  fields("code", code);
  fields("status", status, WhenAbsent::leftOut);
  fields("attempts", attempts);
  fields("last_attempt_at", lastAttemptAt);
  fields("next_attempt_at", nextAttemptAt);
  fields("transcript_sha256", transcriptSHA256);
}

template <typename Fields> void manifestFields(Fields&& fields, Same<CleanupEntry> auto& entry) {
  auto& [file, provider, model, transcriptSHA256, cleanedAt] = entry;
  fields("file", file);
  fields("provider", provider);
  fields("model", model);
  fields("transcript_sha256", transcriptSHA256);
  fields("cleaned_at", cleanedAt);
}

template <typename Fields> void manifestFields(Fields&& fields, Same<SummaryEntry> auto& entry) {
  auto& [title, file, provider, model, transcriptSHA256, generatedAt, folderSuffix, markdownSHA256] = entry;
  fields("title", title);
  fields("file", file);
  fields("provider", provider);
  fields("model", model);
  fields("transcript_sha256", transcriptSHA256);
  fields("generated_at", generatedAt);
  fields("folder_suffix", folderSuffix, WhenAbsent::leftOut);
  fields("markdown_sha256", markdownSHA256, WhenAbsent::leftOut);
}

template <typename Fields> void manifestFields(Fields&& fields, Same<TitleEntry> auto& entry) {
  auto& [text, editedAt, folderSuffix] = entry;
  fields("text", text);
  fields("edited_at", editedAt);
  fields("folder_suffix", folderSuffix, WhenAbsent::leftOut);
}

// The schema version is a field like any other; the reader of a folder
// judges it after the whole file has decoded.
template <typename Fields> void manifestFields(Fields&& fields, Same<Manifest> auto& manifest) {
  auto& [schemaVersion, id, name, startAt, durationMs, serialNumber, audio, firstSyncedAt, lastCheckedAt,
         lastChangedAt, removedFromCloudAt, transcript, transcriptionError, cleanup, summary, processingError,
         title, origin, video, sourceSHA256] = manifest;
  fields("schema_version", schemaVersion);
  fields("id", id);
  fields("name", name);
  fields("start_at", startAt);
  fields("duration_ms", durationMs);
  fields("serial_number", serialNumber);
  fields("audio", audio);
  fields("first_synced_at", firstSyncedAt);
  fields("last_checked_at", lastCheckedAt);
  fields("last_changed_at", lastChangedAt);
  fields("removed_from_cloud_at", removedFromCloudAt);
  fields("transcript", transcript, WhenAbsent::leftOut);
  fields("transcription_error", transcriptionError, WhenAbsent::leftOut);
  fields("cleanup", cleanup, WhenAbsent::leftOut);
  fields("summary", summary, WhenAbsent::leftOut);
  fields("processing_error", processingError, WhenAbsent::leftOut);
  fields("title", title, WhenAbsent::leftOut);
  fields("origin", origin, WhenAbsent::leftOut);
  fields("video", video, WhenAbsent::leftOut);
  fields("source_sha256", sourceSHA256, WhenAbsent::leftOut);
}

} // namespace velmora
