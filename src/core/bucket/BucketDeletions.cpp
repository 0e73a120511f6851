#include "core/bucket/BucketDeletions.h"

#include "core/archive/Archive.h"
#include "core/bucket/BucketError.h"
#include "core/bucket/BucketFiles.h"
#include "core/bucket/BucketTombstone.h"
#include "core/bucket/StorageFailure.h"
#include "core/foundation/Atomic.h"
#include "core/foundation/CancellationError.h"
#include "core/foundation/Digest.h"
#include "core/foundation/Log.h"
#include "core/foundation/TemporaryFile.h"
#include "core/settings/StateStore.h"

#include <algorithm>
#include <optional>
#include <utility>
#include <vector>

namespace velmora {

namespace {

// By recording ID, the first-synced times of the copies of the archive's
// recordings that the Trash holds; none when it cannot tell.
std::optional<std::map<std::string, std::vector<Timestamp>>>
trashedCopies(const Trash& trash, const std::filesystem::path& root) {
  const auto items = trash.itemsFrom(root);
  if (!items) return std::nullopt;
  std::map<std::string, std::vector<Timestamp>> copies;
  for (const auto& item : *items) {
    std::error_code error;
    if (!std::filesystem::is_directory(item.path, error)) continue;
    try {
      const auto manifest = Archive::readManifest(item.path);
      copies[manifest.id].push_back(manifest.firstSyncedAt);
    } catch (...) {
      // Not a recording's folder.
    }
  }
  return copies;
}

// Whether the storage still holds the recording as it was when it was
// deleted here: nothing of it, or an object older than the deletion. One
// whose every object was written since was put back or made again
// elsewhere, and is the user's still.
bool heldAsDeleted(const std::map<std::string, RemoteFile>& objects, Timestamp deletedAt) {
  return objects.empty() || std::ranges::any_of(objects, [&](const auto& object) {
           return object.second.lastModified && *object.second.lastModified < deletedAt;
         });
}

} // namespace

BucketDeletions::BucketDeletions(const BucketExecutor& executor, BucketLedger& ledger,
                                 const BucketListing& listing, std::filesystem::path appState,
                                 const WallClock& clock)
    : executor_(executor), ledger_(ledger), listing_(listing), appState_(std::move(appState)), clock_(clock) {
}

void BucketDeletions::carryOut(const BucketAction::Trash& action, LocalRecordings& local,
                               BucketPassReport& report) const {
  const auto& id = action.id;
  const auto held = local.find(id);
  if (held == local.end()) return;
  // Remembered first, as the user's own deletion is: a kill before
  // the move must not let the Plaud download bring it back.
  StateStore(appState_).update([&](AppState& state) { state.deleted[id] = clock_.now(); });
  trashRecording(executor_, held->second, listing_.tombstoneETag(id));
  local.erase(held);
  report.trashed.push_back(id);
}

void BucketDeletions::carryOut(const BucketAction::CancelTombstone& action, LocalRecordings&,
                               BucketPassReport&) const {
  ledger_.changeAndSave([&](BucketState& state) { state.pendingTombstones.erase(action.id); });
}

void BucketDeletions::carryOut(const BucketAction::TakeBack& action, LocalRecordings&,
                               BucketPassReport&) const {
  const auto& id = action.id;
  // The remembered deletion goes first: a kill before the records go
  // then leaves nothing in the way of the pull.
  StateStore(appState_).update([&](AppState& state) { state.deleted.erase(id); });
  ledger_.changeAndSave([&](BucketState& state) { state.markWithdrawn(id); });
  Log::storage().info("{}: its deletion was withdrawn on another device; taken back", pub(id));
}

void BucketDeletions::carryOut(const BucketAction::WriteTombstone& action, LocalRecordings&,
                               BucketPassReport& report) const {
  const auto& id = action.id;
  const auto pending = ledger_.read([&](const BucketState& state) {
    const auto when = state.pendingTombstones.find(id);
    return when == state.pendingTombstones.end() ? std::nullopt : std::optional(when->second);
  });
  writeTombstone(executor_, id, pending.value_or(clock_.now()), listing_.objectsOf(id));
  report.tombstonesWritten += 1;
}

void BucketDeletions::carryOut(const BucketAction::WithdrawTombstone& action, LocalRecordings&,
                               BucketPassReport&) const {
  const auto& id = action.id;
  // Not listed, it is not touched: one written since is another computer's.
  if (action.listed) {
    withdrawTombstone(executor_, id);
    return;
  }
  ledger_.changeAndSave([&](BucketState& state) { state.markWithdrawn(id); });
  Log::storage().info("{}: put back here; tombstone withdrawn before", pub(id));
}

void BucketDeletions::carryOut(const BucketAction::DeleteObjects& action, LocalRecordings&,
                               BucketPassReport&) const {
  BucketExecutor::Files named;
  const auto& listed = listing_.objectsOf(action.id);
  for (const auto& name : action.files)
    if (const auto found = listed.find(name); found != listed.end()) named.insert(*found);
  deleteObjects(executor_, action.id, named);
}

void BucketDeletions::trashRecording(const BucketExecutor& executor, const LocalRecording& recording,
                                     const std::optional<std::string>& tombstoneETag) {
  const auto& id = recording.manifest.id;
  // On the device before the move: a kill or a failed write after it must
  // not leave a later put-back taken for a recording never trashed.
  executor.ledger->changeAndSave([&](BucketState& state) {
    state.markMovingToTrash(id, recording.manifest.firstSyncedAt, tombstoneETag);
  });
  executor.moveToTrash(recording.dir);
  executor.ledger->changeAndSave([&](BucketState& state) { state.markMovedToTrash(id); });
  Log::storage().info("{}: deleted on another device; moved to the Trash", pub(id));
}

void BucketDeletions::writeTombstone(const BucketExecutor& executor, const std::string& id,
                                     Timestamp deletedAt, const BucketExecutor::Files& listed) {
  if (!BucketFiles::isSafeID(id)) throw BucketError::unsafeID();
  std::filesystem::create_directories(executor.temporaryDirectory);
  const TemporaryFile body(executor.temporaryDirectory / (id + ".tombstone.json"));
  Atomic::write(BucketTombstone{deletedAt}.encoded(), body.path());
  // Unconditional: a tombstone written before for this ID says the same.
  const auto stored = executor.client.put(executor.layout.tombstone(id), body.path(), "application/json",
                                          S3WriteCondition::none(), {}, {}, executor.stop);
  executor.ledger->changeAndSave([&](BucketState& state) { state.markTombstoneWritten(id, stored.etag); });

  // Each change is written before the next, so that a crash between them
  // leaves a state the next pass can finish from.
  const auto left = deleteObjects(executor, id, listed);
  const auto deleted = static_cast<long>(listed.size()) - left;
  if (left > 0) {
    // Still pending: the next pass writes the tombstone again and deletes
    // what is listed then.
    Log::storage().info("{}: tombstone written, {} objects deleted, {} left for the next sync", pub(id),
                        pub(deleted), pub(left));
    return;
  }
  executor.ledger->changeAndSave([&](BucketState& state) { state.pendingTombstones.erase(id); });
  Log::storage().info("{}: tombstone written, {} objects deleted", pub(id), pub(deleted));
}

int BucketDeletions::deleteObjects(const BucketExecutor& executor, const std::string& id,
                                   const BucketExecutor::Files& listed) {
  int left = 0;
  for (const auto& [name, object] : listed) {
    executor.checkCancelled();
    if (!executor.deleteIfUnchanged(executor.layout.object(id, name), object.etag)) {
      BucketExecutor::logChangedMeanwhile(id);
      left += 1;
    }
  }
  if (left == 0) executor.ledger->changeAndSave([&](BucketState& state) { state.recordings.erase(id); });
  return left;
}

void BucketDeletions::recordStoredTombstones(const BucketExecutor& executor,
                                             const std::set<std::string>& listed) {
  // The pending deletions whose tombstone is listed and not recorded as written.
  const auto unrecorded = executor.ledger->read([&](const BucketState& state) {
    std::map<std::string, Timestamp> found;
    for (const auto& [id, deletedAt] : state.pendingTombstones)
      if (listed.contains(id) && !state.tombstonesWritten.contains(id)) found.emplace(id, deletedAt);
    return found;
  });
  for (const auto& [id, deletedAt] : unrecorded) {
    try {
      const auto stored = executor.client.head(executor.layout.tombstone(id), executor.stop);
      if (!stored || stored->declaredSHA256 != Digest::sha256Hex(BucketTombstone{deletedAt}.encoded()))
        continue;
      executor.ledger->changeAndSave(
          [&](BucketState& changed) { changed.markTombstoneWritten(id, stored->etag); });
      Log::storage().info("{}: its tombstone was stored before; recorded", pub(id));
    } catch (...) {
      const auto error = std::current_exception();
      if (isCancellation(error)) return;
      Log::storage().error("{}: its tombstone cannot be looked at: {}", pub(id), pub(storageFailure(error)));
    }
  }
}

void BucketDeletions::withdrawTombstone(const BucketExecutor& executor, const std::string& id) {
  // Rewritten since the listing, it is another device's deletion: the next
  // pass sees it.
  if (!executor.deleteIfUnchanged(
          executor.layout.tombstone(id),
          executor.ledger->read([&](const BucketState& state) { return state.knownTombstoneETag(id); }))) {
    BucketExecutor::logChangedMeanwhile(id);
    return;
  }
  executor.ledger->changeAndSave([&](BucketState& state) { state.markWithdrawn(id); });
  Log::storage().info("{}: put back here; tombstone withdrawn", pub(id));
}

// A version that recorded nothing for the storage while the copy was off
// left a deletion made then as a recording gone from the archive whose
// records stay, remembered as deleted, its folder in the Trash. Nothing
// else of it is known here, nor listed: its deletion is recorded now, so
// that it travels. A recording whose folder is anywhere but in the Trash
// may still be the user's, and is left as it is.
void BucketDeletions::recordEarlierDeletions(const LocalRecordings& local,
                                             const std::map<std::string, Timestamp>& deleted) const {
  auto found = ledger_.read([&](const BucketState& state) {
    std::map<std::string, Timestamp> unrecorded;
    for (const auto& [id, records] : state.recordings) {
      const auto when = deleted.find(id);
      if (when == deleted.end() || local.contains(id) || !BucketFiles::isSafeID(id) ||
          state.pendingTombstones.contains(id) || state.tombstonesWritten.contains(id) ||
          state.trashedForTombstones.contains(id) || listing_.tombstones.contains(id))
        continue;
      const auto objects = listing_.recordings.find(id);
      if (heldAsDeleted(objects == listing_.recordings.end() ? std::map<std::string, RemoteFile>{}
                                                             : objects->second,
                        when->second))
        unrecorded.emplace(id, when->second);
    }
    return unrecorded;
  });
  if (found.empty()) return;
  const auto copies = trashedCopies(executor_.trash, executor_.archive.root());
  std::erase_if(found, [&](const auto& entry) { return !copies || !copies->contains(entry.first); });
  if (found.empty()) return;
  ledger_.changeAndSave([&](BucketState& state) {
    for (const auto& [id, at] : found) state.pendingTombstones[id] = at;
  });
  for (const auto& [id, at] : found)
    Log::storage().info("{}: deleted here while the copy was off; its deletion travels now", pub(id));
}

// A move to the Trash for a tombstone that an earlier version recorded
// without the first-synced time of the copy it moved: the times are those
// of the copies the Trash holds, so that a copy downloaded since is never
// taken for a put-back. A copy here while the Trash holds none is the one
// moved and put back; so is one that entered the archive before the
// tombstone was stored. Left alone while the Trash cannot tell.
void BucketDeletions::recordEarlierMoves(const LocalRecordings& local) const {
  const auto moved = ledger_.read([](const BucketState& state) {
    std::vector<std::string> ids;
    for (const auto& id : state.trashedForTombstones)
      if (!state.trashedFirstSynced.contains(id) && !state.movingToTrash.contains(id)) ids.push_back(id);
    return ids;
  });
  if (moved.empty()) return;
  const auto copies = trashedCopies(executor_.trash, executor_.archive.root());
  if (!copies) return;
  std::map<std::string, std::vector<Timestamp>> found;
  for (const auto& id : moved) {
    const auto inTrash = copies->find(id);
    auto& times = found[id] = inTrash == copies->end() ? std::vector<Timestamp>{} : inTrash->second;
    if (const auto here = local.find(id); here != local.end()) {
      const auto firstSynced = here->second.manifest.firstSyncedAt;
      const auto stored = listing_.tombstoneTime(id);
      if (times.empty() || (stored && firstSynced < *stored)) times.push_back(firstSynced);
    }
  }
  ledger_.changeAndSave([&](BucketState& state) {
    for (auto& [id, times] : found) state.trashedFirstSynced[id] = std::move(times);
  });
}

} // namespace velmora
