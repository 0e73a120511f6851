#pragma once

#include "core/archive/ArchiveScan.h"
#include "core/archive/ArchiveScanCache.h"
#include "core/foundation/Timestamp.h"
#include "core/refine/RefineAction.h"
#include "core/settings/ModelProvider.h"
#include "core/settings/Pause.h"
#include "core/settings/ProcessingSettings.h"
#include "core/status/RecordingRow.h"

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

struct Config;
class ArchiveLooksCache;
class StorageStateCache;

// Builds the rows of the recordings pane: one per recording with audio, newest
// first; those without a transcript of their present audio wait for one. Keeps nothing between loads.
// A load reads no file of any recording beyond what the scan holds: the
// speakers' labels, which need the raw transcript and the edits, are read by
// `withSpeakers` for the rows the view shows. The caller's previous rows
// spare reading unchanged raw transcripts again.
namespace RecordingList {

// Scans the archive (an ArchiveError when that fails) and reads the state
// file (its defaults when it cannot be read).
std::vector<RecordingRow> load(const Config& config, std::string_view timeZone, Timestamp now,
                               const std::vector<RecordingRow>& previous);
// What the status snapshots keep of the archive, which the list shares.
struct ArchiveCaches {
  ArchiveScanCache& scans;
  StorageStateCache& storedStates;
  ArchiveLooksCache& looks;
};
// All that rows are made from beside the scan's recordings: rows made from
// equal sources of one scan cache at one moment are equal.
struct Basis {
  struct Sources {
    ArchiveScanCache::Generation generation = 0;
    std::set<std::string> transcriptsNotCurrent;
    std::vector<std::string> queue;
    std::int64_t maxAttempts = 0;
    std::optional<ProcessingSettings> processing;
    std::map<ModelProvider, Pause> paused;

    bool operator==(const Sources&) const = default;
  };
  Sources sources;
  Timestamp now;
  // Where the rows were made: the first moment after `now` at which a
  // refinement step's wait for its next attempt ends, which may change a
  // row; none when no step waits.
  std::optional<Timestamp> changesAt = std::nullopt;

  // Rows made from this basis are those `later` would make: the same
  // sources, at a moment no wait ended in between.
  bool standsFor(const Basis& later) const;
};
struct Picture {
  std::vector<RecordingRow> rows;
  Basis basis;
};
// The same, with the archive scanned through `caches.scans` and the
// recordings' files as the status snapshots' looks found them (Snapshot::
// archiveLooks): those kept while they hold, or taken since this load was
// asked for (at `askedAt`), are not looked at again, nor is the archive
// checked again by a check begun since.
Picture load(const Config& config, std::string_view timeZone, Timestamp now,
             const std::vector<RecordingRow>& previous, const ArchiveCaches& caches,
             std::chrono::steady_clock::time_point askedAt = std::chrono::steady_clock::now());
// The rows of the archive as its scans last saw it (ArchiveScanCache::
// asLastSeen), maybe no longer so, with the state file as it is now: a
// first picture to show until `check` has checked the archive; none when
// nothing was seen. No recording's file is looked at: the transcripts the
// looks kept of that scan found not current count so, every other one a
// manifest binds to its audio counts as current.
std::optional<Picture> asLastSeen(const Config& config, std::string_view timeZone, Timestamp now,
                                  const ArchiveCaches& caches);
// `load` after the rows of `shown` were shown: none, and no row made, when
// the scan, the looks, the state file and the settings are what they were
// made from and no refinement's wait ended since, so that those rows stand.
std::optional<Picture>
check(const Config& config, std::string_view timeZone, Timestamp now,
      const std::vector<RecordingRow>& previous, const ArchiveCaches& caches, const Basis& shown,
      std::chrono::steady_clock::time_point askedAt = std::chrono::steady_clock::now());
std::vector<RecordingRow> rows(const ArchiveScan& scan, const std::vector<std::string>& queue,
                               std::int64_t maxAttempts, const std::optional<ProcessingSettings>& processing,
                               const std::map<ModelProvider, Pause>& paused, Timestamp now,
                               const std::vector<RecordingRow>& previous);
// Gives `row` the voices and labels read for `earlier`, the same
// recording's row, while its transcript is the one they were read from.
void keepVoices(RecordingRow& row, const RecordingRow& earlier);
// The row with its speakers' labels, read from its raw transcript (unless
// the row still holds that transcript's voices) and the folder's edits,
// which are read every time; the row as it was where neither can be read.
RecordingRow withSpeakers(RecordingRow row, const std::map<std::string, std::string>& names);
// Empty while refinement is off or no model is chosen.
std::map<std::string, RecordingRow::Processing>
processingStates(const ArchiveScan& scan, const std::optional<ProcessingSettings>& processing,
                 const std::map<ModelProvider, Pause>& paused, Timestamp now);
RecordingRow::Processing processing(const RefineAction& action);

} // namespace RecordingList

} // namespace velmora
