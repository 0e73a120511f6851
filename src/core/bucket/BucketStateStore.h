#pragma once

#include "core/bucket/BucketPlace.h"
#include "core/bucket/BucketState.h"
#include "core/foundation/Timestamp.h"
#include "core/settings/StateStore.h"

#include <exception>
#include <filesystem>
#include <functional>

namespace velmora {

// The one way to read and write storage-state.json. A state stored for
// another place is never used: it reads as the empty state of the place asked for.
//
// A file that exists but cannot be read or decoded is not silently reset:
// it is logged and moved aside as the state file does, and the state is
// started again with the pending tombstones rebuilt from the deletions that
// state.json remembers, written at once so that they are not lost again. When
// it cannot be moved aside, loading still gives the rebuilt state but an
// update fails rather than write over it.
//
// No lock of its own: only one job at a time writes the file.
class BucketStateStore {
public:
  BucketStateStore(std::filesystem::path url, StateStore appState, WallClock clock = WallClock::system());

  const std::filesystem::path& url() const { return url_; }

  // Never fails.
  BucketState load(const BucketPlace& place) const;
  // Loads, lets the change modify the state, writes it and returns it. A
  // failing change writes nothing; a failing write leaves the old file.
  BucketState update(const BucketPlace& place, const std::function<void(BucketState&)>& change) const;
  // Pretty, no final line feed, mode 0600; replaces the whole file.
  void save(const BucketState& state) const;

private:
  BucketState read(const BucketPlace& place, bool forWriting) const;
  BucketState startAgain(const BucketPlace& place, const std::exception_ptr& failure, bool forWriting) const;

  std::filesystem::path url_;
  StateStore appState_;
  WallClock clock_;
};

} // namespace velmora
