#pragma once

#include "core/archive/DuplicateFolder.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace velmora {

struct ArchiveScan;
struct ProcessingSettings;
class RecordingFiles;

// What the status shows of the archive: how many recordings, how many wait
// for what, and how many failed for good.
struct ArchiveCounts {
  std::int64_t recordings = 0;
  // Plaud recordings marked as removed from the cloud.
  std::int64_t removedFromCloud = 0;
  // Plaud recordings, not removed, whose audio is missing or of another size.
  std::int64_t withoutAudio = 0;
  // The video sizes the manifests state.
  std::uint64_t videoBytes = 0;
  // Recordings whose transcript is current.
  std::int64_t transcripts = 0;
  // New, queued again, or failed with a retry due or still to come.
  std::int64_t waiting = 0;
  std::int64_t failedTranscriptions = 0;
  // Cleanup or summary failed for good.
  std::int64_t failedProcessing = 0;
  std::int64_t foldersWithoutManifest = 0;
  // Folders the scan left out for holding a recording another folder holds.
  std::vector<DuplicateFolder> duplicates = {};
  // The archive could not be scanned; every count is then 0.
  bool unreadable = false;

  // Counts a scan as the transcription and refinement planners see it,
  // whatever the time: a retry not yet due waits like one that is due.
  // `queue` holds the recordings queued to be transcribed again; refinement
  // failures count only with processing on and a model chosen.
  static ArchiveCounts of(const ArchiveScan& scan, std::int64_t maxAttempts,
                          const std::vector<std::string>& queue,
                          const std::optional<ProcessingSettings>& processing);
  // The same, sharing the looks at the recordings' files through `files`.
  static ArchiveCounts of(const ArchiveScan& scan, std::int64_t maxAttempts,
                          const std::vector<std::string>& queue,
                          const std::optional<ProcessingSettings>& processing, RecordingFiles& files);
  static ArchiveCounts unreadableArchive();

  bool hasProblem() const { return unreadable || foldersWithoutManifest > 0 || !duplicates.empty(); }

  bool operator==(const ArchiveCounts&) const = default;
};

} // namespace velmora
