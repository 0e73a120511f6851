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
#include <optional>
#include <set>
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

  // The single requests, each carried out by `executor` over its storage,
  // archive, Trash and ledger.

  // Moves the recording's folder to the Trash: another device deleted it
  // with the tombstone of this ETag (none: unknown). The move is remembered
  // on the device before it is made, so that a recording put back withdraws
  // that tombstone instead of being trashed again; its records go once the
  // move is done.
  static void trashRecording(const BucketExecutor& executor, const LocalRecording& recording,
                             const std::optional<std::string>& tombstoneETag);
  // Publishes a deletion made here as the recording's tombstone, then
  // deletes its listed objects. The pending deletion is dropped only once
  // every object is gone; the state is written after each change.
  static void writeTombstone(const BucketExecutor& executor, const std::string& id, Timestamp deletedAt,
                             const BucketExecutor::Files& listed);
  // Deletes the listed objects of a deleted recording, each only while it is
  // still the version listed; its records go once none is left. Returns how
  // many were left because another device rewrote them since the listing.
  static int deleteObjects(const BucketExecutor& executor, const std::string& id,
                           const BucketExecutor::Files& listed);
  // Deletes this computer's tombstone of a recording that is back here,
  // unless another device wrote over it since the listing.
  static void withdrawTombstone(const BucketExecutor& executor, const std::string& id);
  // Records as written each tombstone among `listed` that holds the very
  // bytes of a deletion still waiting here: one stored whose answer or
  // record was lost. Without that record a put-back would take it for
  // another device's and go to the Trash again. Never fails: a tombstone
  // that cannot be looked at is left as it is.
  static void recordStoredTombstones(const BucketExecutor& executor, const std::set<std::string>& listed);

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
