#pragma once

#include "core/bucket/BucketState.h"
#include "core/bucket/BucketStateStore.h"

#include <functional>
#include <mutex>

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

  const BucketStateStore& store() const { return store_; }

private:
  void write() const;

  mutable std::mutex mutex_;
  BucketState state_;
  BucketStateStore store_;
};

} // namespace velmora
