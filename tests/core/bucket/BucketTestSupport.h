/*
 * Builds small manifests, recordings and bucket records for tests, with fixed values wherever a
 * test does not choose its own, so that equal arguments give equal objects.
 */
#pragma once

#include "core/archive/ArchiveTestSupport.h"
#include "core/archive/LocalRecording.h"
#include "core/archive/Manifest.h"
#include "core/bucket/BucketState.h"
#include "core/bucket/RemoteFile.h"
#include "core/foundation/Timestamp.h"

#include <string>

namespace velmora::test {

// A finished recording with audio "audio.ogg" and nothing else.
inline Manifest audioManifest(const std::string& id, Timestamp startAt) {
  auto manifest =
      Manifest::forNewRecording(id, "Recording " + id, startAt, 60000, at("2025-04-01T10:00:00Z"));
  // The hash is a filler shared by every recording made here, not computed from any bytes.
  manifest.audio = AudioEntry{"audio.ogg", 3, std::nullopt, std::string(64, 'a')};
  return manifest;
}

// Adds a transcript entry naming "transcript.md" and ".transcript.json".
inline Manifest withTranscript(Manifest manifest) {
  // The manifest came in by value, so the caller's own copy keeps no transcript.
  TranscriptEntry transcript;
  transcript.file = "transcript.md";
  transcript.rawFile = ".transcript.json";
  manifest.transcript = transcript;
  return manifest;
}

inline LocalRecording localRecording(const Manifest& manifest) {
  // The folder is only named, not created on disk.
  return {"/archive/" + manifest.id, manifest, false};
}

// The default size equals the audio size in audioManifest.
inline RemoteFile remoteFile(std::string etag, std::int64_t size = 3) { return {std::move(etag), size}; }

inline BucketState::FileRecord fileRecord(std::string etag, std::string sha256, std::int64_t size = 3) {
  return {std::move(etag), std::move(sha256), size, 1735787045000};
}

} // namespace velmora::test
