#pragma once

#include "core/archive/Manifest.h"
#include "core/foundation/PackWriter.h"

#include <cstddef>

// The fields of a manifest in the binary form of PackWriter and PackReader,
// for the scan index this program keeps for itself. Each record is taken
// apart whole by a structured binding, so a field added to a record fails
// to compile here until it is listed: none comes back empty from the index.
namespace velmora {

inline std::size_t packedValueCount(FailureClass) { return allFailureClasses.size(); }
inline std::size_t packedValueCount(RefineStep) { return allRefineSteps.size(); }

template <typename Io> void packFields(Io& io, Same<AudioEntry> auto& entry) {
  auto& [file, bytes, etag, sha256] = entry;
  io(file, bytes, etag, sha256);
}

template <typename Io> void packFields(Io& io, Same<VideoEntry> auto& entry) {
  auto& [file, bytes, durationMs] = entry;
  io(file, bytes, durationMs);
}

template <typename Io> void packFields(Io& io, Same<TranscriptEntry> auto& entry) {
  auto& [file, rawFile, model, language, audioSHA256, audioSeconds, speakers, words, transcribedAt,
         speakerSamples, transcriptSHA256] = entry;
  io(file, rawFile, model, language, audioSHA256, audioSeconds, speakers, words, transcribedAt,
     speakerSamples, transcriptSHA256);
}

template <typename Io> void packFields(Io& io, Same<TranscriptionErrorEntry> auto& entry) {
  auto& [failureClass, code, status, attempts, lastAttemptAt, nextAttemptAt, audioSHA256] = entry;
  io(failureClass, code, status, attempts, lastAttemptAt, nextAttemptAt, audioSHA256);
}

template <typename Io> void packFields(Io& io, Same<ProcessingErrorEntry> auto& entry) {
  auto& [step, failureClass, code, status, attempts, lastAttemptAt, nextAttemptAt, transcriptSHA256] = entry;
  io(step, failureClass, code, status, attempts, lastAttemptAt, nextAttemptAt, transcriptSHA256);
}

template <typename Io> void packFields(Io& io, Same<CleanupEntry> auto& entry) {
  auto& [file, provider, model, transcriptSHA256, cleanedAt] = entry;
  io(file, provider, model, transcriptSHA256, cleanedAt);
}

template <typename Io> void packFields(Io& io, Same<SummaryEntry> auto& entry) {
  auto& [title, file, provider, model, transcriptSHA256, generatedAt, folderSuffix, markdownSHA256] = entry;
  io(title, file, provider, model, transcriptSHA256, generatedAt, folderSuffix, markdownSHA256);
}

template <typename Io> void packFields(Io& io, Same<TitleEntry> auto& entry) {
  auto& [text, editedAt, folderSuffix] = entry;
  io(text, editedAt, folderSuffix);
}

template <typename Io> void packFields(Io& io, Same<Manifest> auto& manifest) {
  auto& [schemaVersion, id, name, startAt, durationMs, serialNumber, audio, firstSyncedAt, lastCheckedAt,
         lastChangedAt, removedFromCloudAt, transcript, transcriptionError, cleanup, summary, processingError,
         title, origin, video, sourceSHA256] = manifest;
  io(schemaVersion, id, name, startAt, durationMs, serialNumber, audio, firstSyncedAt, lastCheckedAt,
     lastChangedAt, removedFromCloudAt, transcript, transcriptionError, cleanup, summary, processingError,
     title, origin, video, sourceSHA256);
}

} // namespace velmora
