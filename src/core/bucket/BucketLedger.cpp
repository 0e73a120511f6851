#include "core/bucket/BucketLedger.h"

#include "core/foundation/Error.h"
#include "core/foundation/Log.h"

namespace velmora {

BucketLedger::BucketLedger(BucketState state, BucketStateStore store, Stored stored)
    : state_(std::move(state)), store_(std::move(store)) {
  if (stored == Stored::asGiven) stored_ = state_;
}

BucketState BucketLedger::state() const {
  std::lock_guard lock(mutex_);
  return state_;
}

void BucketLedger::changeAndSave(const Edit& edit) {
  std::lock_guard lock(mutex_);
  edit(state_);
  write();
}

void BucketLedger::changeInMemory(const Edit& edit) {
  std::lock_guard lock(mutex_);
  edit(state_);
}

void BucketLedger::record(const std::string& id, const std::string& name,
                          const std::optional<BucketState::FileRecord>& record) {
  std::lock_guard lock(mutex_);
  state_.recordInStep(id, name, record);
  journal(BucketJournal::Entry::record, id, name, record);
}

void BucketLedger::sending(const std::string& id, const std::string& name,
                           const BucketState::FileRecord& sent) {
  std::lock_guard lock(mutex_);
  state_.send(id, name, sent);
  journal(BucketJournal::Entry::sending, id, name, sent);
}

void BucketLedger::journal(BucketJournal::Entry entry, const std::string& id, const std::string& name,
                           const std::optional<BucketState::FileRecord>& record) {
  if (mark_) {
    try {
      store_.journal(*mark_, entry, id, name, record);
      // The file with its journal is more than the file: the next write is whole.
      stored_.reset();
      return;
    } catch (...) {
      Log::storage().error("cannot write storage-state.journal: {}", describeError(std::current_exception()));
    }
  }
  write();
}

void BucketLedger::flush() {
  std::lock_guard lock(mutex_);
  try {
    write();
  } catch (...) {
    Log::storage().error("cannot write storage-state.json: {}", describeError(std::current_exception()));
  }
}

bool BucketLedger::isStored() const {
  std::lock_guard lock(mutex_);
  return stored_ == state_;
}

// An unchanged state is not written again: an unchanged sync leaves the file
// as it was, and a state of thousands of recordings costs far more to
// encode and put on the device than to compare.
void BucketLedger::write() {
  if (stored_ == state_) return;
  stored_.reset();
  mark_ = store_.save(state_);
  stored_ = state_;
}

} // namespace velmora
