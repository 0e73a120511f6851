#include "core/bucket/BucketLedger.h"

#include "core/foundation/Error.h"
#include "core/foundation/Log.h"

namespace velmora {

BucketLedger::BucketLedger(BucketState state, BucketStateStore store)
    : state_(std::move(state)), store_(std::move(store)) {}

BucketState BucketLedger::state() const {
  std::lock_guard lock(mutex_);
  return state_;
}

void BucketLedger::change(bool save, const std::function<void(BucketState&)>& edit) {
  std::lock_guard lock(mutex_);
  edit(state_);
  if (save) write();
}

void BucketLedger::flush() {
  std::lock_guard lock(mutex_);
  write();
}

void BucketLedger::flushUnlessRecent(std::chrono::steady_clock::duration interval) {
  std::lock_guard lock(mutex_);
  if (!lastWrite_ || std::chrono::steady_clock::now() - *lastWrite_ >= interval) write();
}

void BucketLedger::write() {
  lastWrite_ = std::chrono::steady_clock::now();
  try {
    store_.save(state_);
  } catch (...) {
    Log::storage().error("cannot write storage-state.json: {}", describeError(std::current_exception()));
  }
}

} // namespace velmora
