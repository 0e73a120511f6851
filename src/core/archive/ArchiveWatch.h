#pragma once

#include "core/archive/Archive.h"
#include "core/foundation/FolderPath.h"
#include "core/foundation/FolderWatch.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <system_error>
#include <vector>

namespace velmora {

// A watch over all of an archive's folders: the archive itself, its years
// and months (its layout), and every recording's folder. With it a reader
// can tell that nothing changed in the archive since a look at it began,
// without looking again, as far as a watch can tell (FolderWatch). Its
// count may be read from any thread, while a look on another sets it up.
class ArchiveWatch {
public:
  // For a look about to begin, before it lists the recordings' folders: the
  // count of changes that any change since moves on. The layout is watched
  // first where it is not yet, so that a folder made while the look lists
  // the recordings' is seen.
  std::optional<std::uint64_t> beforeListing(const Archive& archive);
  // The recordings' folders the look listed (as the archive lists them)
  // are watched too, unless they already were; gives the count that any
  // change since the look began moves on, or none where they cannot all be
  // watched (the user's limit of watches, a folder gone meanwhile) or
  // changed while they were being watched.
  std::optional<std::uint64_t> watchedFrom(const Archive& archive, const std::vector<FolderPath>& recordingFolders,
                                           std::optional<std::uint64_t> before);
  // The count of changes now; none while nothing is watched, or while the
  // folders are being watched anew.
  std::optional<std::uint64_t> changes();

private:
  // A list of folders told apart from another by their count and a hash of
  // their paths in order: a copy of every path would cost what a scan's own do.
  struct Folders {
    std::size_t count = 0;
    std::size_t hash = 0;
    bool operator==(const Folders&) const = default;
  };
  static Folders foldersOf(const std::vector<FolderPath>& folders);
  // Watches the layout anew, alone; gives the count from then on.
  std::optional<std::uint64_t> watchLayout(const Archive& archive, const std::vector<FolderPath>& layout);
  // Marks the watch as being set up for as long as it lives.
  struct SettingUp {
    explicit SettingUp(std::atomic<bool>& flag) : flag_(flag) { flag_ = true; }
    ~SettingUp() { flag_ = false; }
    SettingUp(const SettingUp&) = delete;
    SettingUp& operator=(const SettingUp&) = delete;
    std::atomic<bool>& flag_;
  };
  // Watches the recordings' folders beside the layout; false when they cannot all be.
  bool addRecordingFolders(const std::vector<FolderPath>& folders);
  void noteOutOfWatches(const std::error_code& error);

  std::mutex mutex_;
  // While folders are being watched anew, which takes a call per folder:
  // a count asked for meanwhile is none rather than a wait.
  std::atomic<bool> settingUp_ = false;
  FolderWatch watch_;
  Folders layout_;
  // The recordings' folders watched; none while the layout alone is.
  std::optional<Folders> recordings_;
  // Set once the folders could not be watched for want of watches: trying
  // at every look would cost a call per folder each time.
  bool outOfWatches_ = false;
};

} // namespace velmora
