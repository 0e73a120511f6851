/*
 * Builds cloud summaries and local copies in memory, touching no files or service. listed() makes
 * the cloud's side, copyOf() derives a copy with the same id, name, start and duration, and
 * archiveOf() gathers copies into a map keyed by id, the shape an archive scan gives.
 */
#pragma once

#include "core/archive/LocalRecording.h"
#include "core/plaud/PlaudModels.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace velmora::test {

// Recordings an hour long that start at whole minutes after a fixed instant,
// so that no two of them match by time unless a test asks for it.
inline Timestamp minute(std::int64_t n) { return Timestamp::fromParts(1'700'000'000 + n * 60, 0); }

inline RecordingSummary listed(std::string id, Timestamp startAt, std::uint64_t duration = 3'600'000) {
  return RecordingSummary{std::move(id), "Meeting", startAt, duration, std::nullopt};
}

struct CopyOptions {
  bool audio = true;
  bool filesMissing = false;
  std::optional<Timestamp> removedFromCloudAt{};
  std::optional<std::string> origin{};
};

inline LocalRecording copyOf(const RecordingSummary& remote, CopyOptions options = {}) {
  Manifest manifest;
  manifest.id = remote.id;
  manifest.name = remote.name;
  manifest.startAt = remote.startAt;
  manifest.durationMs = remote.duration;
  // The entry is manifest data alone; no audio file is written behind it.
  if (options.audio) manifest.audio = AudioEntry{"audio.mp3", 3, std::nullopt, std::string(64, '0')};
  manifest.removedFromCloudAt = options.removedFromCloudAt;
  manifest.origin = options.origin;
  return LocalRecording{"/archive/" + remote.id, manifest, options.filesMissing};
}

// An import is an ordinary copy under its own id, told apart by its origin.
inline LocalRecording importAt(std::string id, Timestamp startAt, std::uint64_t durationMs = 3'600'000) {
  return copyOf(listed(std::move(id), startAt, durationMs), {.origin = "import"});
}

inline std::map<std::string, LocalRecording> archiveOf(const std::vector<LocalRecording>& recordings) {
  std::map<std::string, LocalRecording> archive;
  // emplace keeps the first of two recordings that share an id and drops the later one.
  for (const auto& recording : recordings) archive.emplace(recording.manifest.id, recording);
  return archive;
}

} // namespace velmora::test
