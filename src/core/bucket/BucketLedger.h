#pragma once

#include "core/bucket/BucketState.h"
#include "core/bucket/BucketStateStore.h"

#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <utility>

namespace velmora {

// Holds the storage state while a phase runs: every read and change is one
// turn, and a change with its write happens in the same turn, so the file
// always holds a state that existed in memory.
class BucketLedger {
public:
  // Whether the state handed over is the one the file holds, as a load
  // tells; a write that would put the same state there again is left out.
  enum class Stored { asGiven, unknown };

  BucketLedger(BucketState state, BucketStateStore store, Stored stored = Stored::unknown);

  // A copy.
  BucketState state() const;
  // What `reader` takes from the state, in one turn, without a copy of the whole.
  template <typename Reader> auto read(const Reader& reader) const {
    std::lock_guard lock(mutex_);
    return reader(std::as_const(state_));
  }
  using Edit = std::function<void(BucketState&)>;

  // Applies the change and writes the state: it is on the device when this
  // returns. A write that fails throws its error, with the change kept in
  // memory for a later write: what the change records must not count as
  // done, nor be acted on, while a kill could lose it.
  void changeAndSave(const Edit& edit);
  // Applies the change in memory only; the next write takes it along.
  void changeInMemory(const Edit& edit);
  // Sets (or, given none, removes) the record of one file, on the device
  // when it returns: a later sync must not take a file this one brought
  // into step for a change. Journaled rather than written whole, so that a
  // step costs one short write; the state written whole when the journal
  // cannot take it, and the error of that write thrown when it fails too,
  // the record kept in memory.
  void record(const std::string& id, const std::string& name,
              const std::optional<BucketState::FileRecord>& record);
  // Remembers, in the same way, a file about to be sent as it is sent; a
  // file whose sending cannot be remembered must not be sent.
  void sending(const std::string& id, const std::string& name, const BucketState::FileRecord& sent);
  // Never fails: a failed write is logged and the previous file stays.
  // Writes nothing while the file holds the state already.
  void flush();

  // Whether the file holds the state as it is here: false after a write
  // that failed, until one goes through.
  bool isStored() const;

  const BucketStateStore& store() const { return store_; }

private:
  void journal(BucketJournal::Entry entry, const std::string& id, const std::string& name,
               const std::optional<BucketState::FileRecord>& record);
  void write();

  mutable std::mutex mutex_;
  BucketState state_;
  BucketStateStore store_;
  // The mark of the file as this ledger last wrote it; none before.
  std::optional<std::string> mark_;
  // The state the file holds, as loaded or last written here; none when unknown.
  std::optional<BucketState> stored_;
};

} // namespace velmora
