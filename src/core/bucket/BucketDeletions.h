#pragma once

#include "core/archive/LocalRecording.h"
#include "core/archive/Trash.h"
#include "core/bucket/BucketAction.h"
#include "core/bucket/BucketExecutor.h"
#include "core/bucket/BucketLedger.h"
#include "core/bucket/BucketListing.h"
#include "core/bucket/BucketPassReport.h"
#include "core/foundation/Timestamp.h"

#include <filesystem>
#include <map>
#include <string>

namespace velmora {

// Deletions and their tombstones as a phase of the pass carries them out: a
// recording deleted on another device goes to the Trash here (pull), one
// deleted here has its tombstone written and its objects deleted (push),
// one put back withdraws its tombstone (push) or takes back a deletion
// withdrawn elsewhere (pull). Before each plan it records what earlier
// versions left of deletions. The deletions remembered in state.json change
// first; the storage state's records go through the ledger, each change on
// the device before the next is made.
class BucketDeletions {
public:
  using LocalRecordings = std::map<std::string, LocalRecording>;

  // `appState` is state.json, where the deletions the Plaud download must
  // not undo are remembered.
  BucketDeletions(const BucketExecutor& executor, BucketLedger& ledger, const BucketListing& listing,
                  std::filesystem::path appState, const WallClock& clock);

  // One planned deletion; `local` loses a recording moved to the Trash, and
  // `report` counts what was done.
  void carryOut(const BucketAction::Trash& action, LocalRecordings& local, BucketPassReport& report) const;
  void carryOut(const BucketAction::CancelTombstone& action, LocalRecordings& local,
                BucketPassReport& report) const;
  void carryOut(const BucketAction::TakeBack& action, LocalRecordings& local, BucketPassReport& report) const;
  void carryOut(const BucketAction::WriteTombstone& action, LocalRecordings& local,
                BucketPassReport& report) const;
  void carryOut(const BucketAction::WithdrawTombstone& action, LocalRecordings& local,
                BucketPassReport& report) const;
  void carryOut(const BucketAction::DeleteObjects& action, LocalRecordings& local,
                BucketPassReport& report) const;

  // What earlier versions left of deletions, recorded as this one records
  // them before the plan is made: deletions made while the copy was off,
  // which they did not record, and moves to the Trash for a tombstone,
  // which they recorded without the copy moved.
  void recordEarlierDeletions(const LocalRecordings& local,
                              const std::map<std::string, Timestamp>& deleted) const;
  void recordEarlierMoves(const LocalRecordings& local) const;

private:
  const BucketExecutor& executor_;
  BucketLedger& ledger_;
  const BucketListing& listing_;
  std::filesystem::path appState_;
  const WallClock& clock_;
};

} // namespace velmora
