#pragma once

#include "core/archive/ArchiveScan.h"
#include "core/archive/RacyClean.h"
#include "core/foundation/FolderPath.h"

#include <sys/types.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>

namespace velmora {

// What the last sweep for leftovers found, so that the next one lists only
// the recording folders that may hold some since: leftovers are files a
// killed run made, and making, removing or renaming an entry of a folder
// gives the folder new times. A folder the last sweep listed and found
// holding no leftover needs no listing while it keeps times older than that
// sweep's start by more than the file system's timestamp step, and its month
// folder holds the folders it held then, with times as old: a folder moved
// or restored into a month, whose own times a copy may have set back, has
// the month's folders listed. Where a volume keeps no change time (exFAT),
// a folder whose contents were replaced under the same name with its times
// set back can be passed over: a leftover there waits for the folder's next
// change, and nothing is lost.
//
// With a file, what the last sweep found is kept there between runs too, so
// that a launch's sync lists no more than a later one. The file only saves
// work: one missing, damaged or of another archive holds nothing, and the
// next sweep lists every folder.
class LastLeftoverSweep {
public:
  LastLeftoverSweep() = default;
  explicit LastLeftoverSweep(std::filesystem::path file) : file_(std::move(file)) {}

  // One sweep of the archive at `root` over the recordings of `scan`, judged
  // by the last one; it becomes the last when it finishes. Sweeps take turns.
  class Sweep {
  public:
    // The folder of one of the scan's recordings needs no listing.
    bool unchanged(const FolderPath& folder);
    // The folder was listed and holds something this sweep may have left
    // (a file too recent to be a leftover, earlier audio kept, a copy the
    // Trash refused), or it was not listed to the end.
    void leftUnclear(const FolderPath& folder);
    // Every recording's folder was looked at: what this sweep found stands for the next.
    void finish();

  private:
    friend class LastLeftoverSweep;
    Sweep(LastLeftoverSweep& owner, const std::filesystem::path& root, const ArchiveScan& scan);
    bool trustedSinceLast(const std::string& folder) const;
    void countInMonth(std::string_view folder);
    bool monthUnchanged(const std::string& month) const;

    std::unique_lock<std::mutex> lock_;
    LastLeftoverSweep& owner_;
    std::filesystem::path root_;
    std::optional<RacyClean> started_;
    std::optional<ino_t> rootInode_;
    // Folders this sweep did not find clear, the broken and the left-out ones among them.
    std::set<std::string> unclear_;
    // Each month folder's folders, as the scan found them.
    std::map<std::string, std::uint64_t> months_;
    // Whether each month folder met kept its folders and times since the last sweep began.
    std::map<std::string, bool> monthsUnchanged_;
  };

  Sweep begin(const std::filesystem::path& root, const ArchiveScan& scan) { return Sweep(*this, root, scan); }

private:
  struct Found {
    std::filesystem::path root;
    ino_t rootInode;
    // When the sweep began, on the archive's file system.
    RacyClean started;
    std::set<std::string> unclear;
    // By month folder, the sum of the hashes of its folders' names.
    std::map<std::string, std::uint64_t> months;
  };

  // What `file` holds; none when it holds nothing usable.
  static std::optional<Found> read(const std::filesystem::path& file);
  // Keeps `last_` in `file_`; where it cannot be kept whole (a name that is
  // not UTF-8), the file is removed. A failure is logged.
  void keep() const;

  std::mutex mutex_;
  std::optional<std::filesystem::path> file_;
  bool fileRead_ = false;
  std::optional<Found> last_;
};

} // namespace velmora
