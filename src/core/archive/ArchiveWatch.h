#pragma once

#include "core/archive/Archive.h"
#include "core/foundation/FolderPath.h"
#include "core/foundation/FolderWatch.h"

#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <vector>

namespace velmora {

// A watch over all of an archive's folders: the archive itself, its years
// and months, and every recording's folder. With it a reader can tell that
// nothing changed in the archive since a look at it began, without looking
// again, as far as a watch can tell (FolderWatch). Its count may be read
// from any thread, while a look on another sets the watch up.
class ArchiveWatch {
public:
  // For a look about to begin: the count of changes before it lists the
  // folders.
  std::optional<std::uint64_t> beforeListing();
  // The folders the look listed (`recordingFolders`, as the archive lists
  // them) are watched, anew unless they already were; gives the count of
  // changes that any change since the look began moves on from (`before`,
  // where the watch was kept), or none when the folders cannot all be
  // watched (the user's limit of watches, a folder gone meanwhile) or
  // changed while they were being watched.
  std::optional<std::uint64_t> watchedFrom(const Archive& archive, const std::vector<FolderPath>& recordingFolders,
                                           std::optional<std::uint64_t> before);
  // The count of changes now; none while nothing is watched.
  std::optional<std::uint64_t> changes();

private:
  // A list of folders told apart from another by their count and a hash of
  // their paths in order: a copy of every path would cost what a scan's own do.
  struct Folders {
    std::size_t count = 0;
    std::size_t hash = 0;
    bool operator==(const Folders&) const = default;
  };
  static Folders foldersOf(const std::vector<FolderPath>& layout, const std::vector<FolderPath>& recordings);
  std::optional<std::uint64_t> watchAnew(const Archive& archive, std::vector<FolderPath> layout,
                                         const std::vector<FolderPath>& recordingFolders);

  std::mutex mutex_;
  FolderWatch watch_;
  Folders watched_;
  // Set once the folders could not be watched for want of watches: trying
  // at every look would cost a call per folder each time.
  bool outOfWatches_ = false;
};

} // namespace velmora
