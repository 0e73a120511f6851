#pragma once

#include "core/foundation/FileDescriptor.h"
#include "core/foundation/FolderPath.h"

#include <cstddef>
#include <cstdint>
#include <system_error>
#include <vector>

namespace velmora {

// Tells whether anything changed in a set of folders since they were
// watched: a file in them written or given another status, one made,
// removed or renamed there, or a folder itself moved or removed. The
// kernel queues each change as it is made (inotify), so a change finished
// before a call to changes() is seen by it. Changes it cannot see: those to
// a file linked from elsewhere, and those made by another machine on a
// shared file system.
class FolderWatch {
public:
  // Watches `folders` from now on, in place of those watched before. Gives
  // the error of the first folder that cannot be watched (missing, or beyond
  // the user's limit of watches), or "no space" for more folders than a
  // quarter of that limit; none is watched then. Each call counts as a
  // change, so that no count taken before it stands for the folders since.
  std::error_code watch(const std::vector<FolderPath>& folders);
  // Watches `folders` too, beside those watched, under the same limit;
  // none is watched any more after an error.
  std::error_code add(const std::vector<FolderPath>& folders);
  void stop();
  bool watching() const { return queue_.isOpen(); }
  // Grows with each batch of changes seen since the watch was made. Changes
  // lost to a full queue count as one. A folder moved or removed, or a
  // failed read, counts as one too and ends the watch: nothing is watched
  // from then on.
  std::uint64_t changes();

private:
  FileDescriptor queue_;
  std::size_t watched_ = 0;
  std::uint64_t changes_ = 0;
};

} // namespace velmora
