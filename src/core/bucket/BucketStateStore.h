#pragma once

#include "core/bucket/BucketPlace.h"
#include "core/bucket/BucketState.h"
#include "core/foundation/Timestamp.h"
#include "core/settings/StateStore.h"

#include <sys/stat.h>

#include <exception>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

namespace velmora {

// The one way to read and write storage-state.json. A state stored for
// another place is never used: it reads as the empty state of the place asked for.
//
// The file is read whole, whatever its size. A file that cannot be read now
// (short of descriptors or memory, an I/O error, no permission) is kept as
// it is and the load fails, so that the pass fails rather than start from
// nothing. Only a file that cannot be decoded (or is no file at all) is
// logged and moved aside as the state file does; the state then starts
// again from what its members that still decode hold, joined by the
// deletions state.json remembers, and is written at once. When it cannot be
// moved aside, loading still gives that state but an update fails rather
// than write over it.
//
// No lock of its own: only one job at a time writes the file.
class BucketStateStore {
public:
  BucketStateStore(std::filesystem::path url, StateStore appState, WallClock clock = WallClock::system());

  const std::filesystem::path& url() const { return url_; }

  // Fails only when the file cannot be read now; the file is then kept.
  BucketState load(const BucketPlace& place) const;
  // For views that must change nothing: the empty state whenever the file
  // cannot be used, without a log line and without moving the file aside.
  BucketState peek(const BucketPlace& place) const;
  // The same, and `file` is what the read's own file-status call saw of the
  // file; none when it could not be read.
  BucketState peek(const BucketPlace& place, std::optional<struct stat>& file) const;
  // Loads, lets the change modify the state, writes it and returns it. A failing
  // load or change writes nothing; a failing write leaves the old file.
  BucketState update(const BucketPlace& place, const std::function<void(BucketState&)>& change) const;
  // Pretty, no final line feed, mode 0600; replaces the whole file.
  void save(const BucketState& state) const;
  // Removes the temporary files of writes that a crash interrupted.
  void removeLeftovers() const;

private:
  BucketState read(const BucketPlace& place, bool forWriting) const;
  BucketState startAgain(const BucketPlace& place, const std::string& bytes,
                         const std::exception_ptr& failure, bool forWriting) const;

  std::filesystem::path url_;
  StateStore appState_;
  WallClock clock_;
};

} // namespace velmora
