#pragma once

#include "core/bucket/BucketState.h"
#include "core/bucket/BucketStateStore.h"

#include <chrono>
#include <functional>
#include <mutex>
#include <optional>

namespace velmora {

// Holds the storage state while a phase runs: every read and change is one
// turn, and a change with its write happens in the same turn, so the file
// always holds a state that existed in memory.
class BucketLedger {
public:
  BucketLedger(BucketState state, BucketStateStore store);

  // A copy.
  BucketState state() const;
  // Applies the change; with `save`, writes the state as flush() does.
  void change(bool save, const std::function<void(BucketState&)>& edit);
  // Never fails: a failed write is logged and the previous file stays.
  void flush();
  // As flush(), unless the state was written less than `interval` ago; the
  // next write carries what waits. For changes whose loss to a kill costs
  // only work done again (records of files that the next sync compares
  // with the storage), never data.
  void flushUnlessRecent(std::chrono::steady_clock::duration interval);

  const BucketStateStore& store() const { return store_; }

private:
  void write();

  mutable std::mutex mutex_;
  std::optional<std::chrono::steady_clock::time_point> lastWrite_;
  BucketState state_;
  BucketStateStore store_;
};

} // namespace velmora
