#include "core/bucket/BucketError.h"
#include "core/bucket/BucketExecutor.h"
#include "core/bucket/BucketFiles.h"
#include "core/bucket/BucketTombstone.h"
#include "core/bucket/StorageFailure.h"

#include "core/foundation/Atomic.h"
#include "core/foundation/CancellationError.h"
#include "core/foundation/Digest.h"
#include "core/foundation/Log.h"
#include "core/foundation/TemporaryFile.h"

namespace velmora {

void BucketExecutor::trashRecording(const LocalRecording& recording,
                                    const std::optional<std::string>& tombstoneETag) const {
  const auto& id = recording.manifest.id;
  // On the device before the move: a kill or a failed write after it must
  // not leave a later put-back taken for a recording never trashed.
  ledger->changeAndSave([&](BucketState& state) {
    state.markMovingToTrash(id, recording.manifest.firstSyncedAt, tombstoneETag);
  });
  moveToTrash(recording.dir);
  ledger->changeAndSave([&](BucketState& state) { state.markMovedToTrash(id); });
  Log::storage().info("{}: deleted on another device; moved to the Trash", pub(id));
}

void BucketExecutor::writeTombstone(const std::string& id, Timestamp deletedAt, const Files& listed) const {
  if (!BucketFiles::isSafeID(id)) throw BucketError::unsafeID();
  std::filesystem::create_directories(temporaryDirectory);
  const TemporaryFile body(temporaryDirectory / (id + ".tombstone.json"));
  Atomic::write(BucketTombstone{deletedAt}.encoded(), body.path());
  // Unconditional: a tombstone written before for this ID says the same.
  const auto stored = client.put(layout.tombstone(id), body.path(), "application/json",
                                 S3WriteCondition::none(), {}, {}, stop);
  ledger->changeAndSave([&](BucketState& state) { state.markTombstoneWritten(id, stored.etag); });

  // Each change is written before the next, so that a crash between them
  // leaves a state the next pass can finish from.
  const auto left = deleteObjects(id, listed);
  const auto deleted = static_cast<long>(listed.size()) - left;
  if (left > 0) {
    // Still pending: the next pass writes the tombstone again and deletes
    // what is listed then.
    Log::storage().info("{}: tombstone written, {} objects deleted, {} left for the next sync", pub(id),
                        pub(deleted), pub(left));
    return;
  }
  ledger->changeAndSave([&](BucketState& state) { state.pendingTombstones.erase(id); });
  Log::storage().info("{}: tombstone written, {} objects deleted", pub(id), pub(deleted));
}

int BucketExecutor::deleteObjects(const std::string& id, const Files& listed) const {
  int left = 0;
  for (const auto& [name, object] : listed) {
    checkCancelled();
    if (!deleteIfUnchanged(layout.object(id, name), object.etag)) {
      logChangedMeanwhile(id);
      left += 1;
    }
  }
  if (left == 0) ledger->changeAndSave([&](BucketState& state) { state.recordings.erase(id); });
  return left;
}

void BucketExecutor::recordStoredTombstones(const std::set<std::string>& listed) const {
  // The pending deletions whose tombstone is listed and not recorded as written.
  const auto unrecorded = ledger->read([&](const BucketState& state) {
    std::map<std::string, Timestamp> found;
    for (const auto& [id, deletedAt] : state.pendingTombstones)
      if (listed.contains(id) && !state.tombstonesWritten.contains(id)) found.emplace(id, deletedAt);
    return found;
  });
  for (const auto& [id, deletedAt] : unrecorded) {
    try {
      const auto stored = client.head(layout.tombstone(id), stop);
      if (!stored || stored->declaredSHA256 != Digest::sha256Hex(BucketTombstone{deletedAt}.encoded()))
        continue;
      ledger->changeAndSave([&](BucketState& changed) { changed.markTombstoneWritten(id, stored->etag); });
      Log::storage().info("{}: its tombstone was stored before; recorded", pub(id));
    } catch (...) {
      const auto error = std::current_exception();
      if (isCancellation(error)) return;
      Log::storage().error("{}: its tombstone cannot be looked at: {}", pub(id), pub(storageFailure(error)));
    }
  }
}

void BucketExecutor::withdrawTombstone(const std::string& id) const {
  // Rewritten since the listing, it is another device's deletion: the next
  // pass sees it.
  if (!deleteIfUnchanged(layout.tombstone(id), ledger->read([&](const BucketState& state) {
        return state.knownTombstoneETag(id);
      }))) {
    logChangedMeanwhile(id);
    return;
  }
  ledger->changeAndSave([&](BucketState& state) { state.markWithdrawn(id); });
  Log::storage().info("{}: put back here; tombstone withdrawn", pub(id));
}

} // namespace velmora
