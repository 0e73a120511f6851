// What earlier versions left of deletions, set right before each plan.
#include "core/bucket/BucketPass.h"

#include "core/bucket/BucketFiles.h"
#include "core/foundation/Log.h"

#include <algorithm>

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

// A version that recorded nothing for the storage while the copy was off
// left a deletion made then as a recording gone from the archive whose
// records stay, remembered as deleted, its folder in the Trash. Nothing
// else of it is known here, nor listed: its deletion is recorded now, so
// that it travels. A recording whose folder is anywhere but in the Trash
// may still be the user's, and is left as it is.
void BucketPass::recordEarlierDeletions(const BucketListing& listing,
                                        const std::map<std::string, LocalRecording>& local,
                                        const std::map<std::string, Timestamp>& deleted,
                                        BucketLedger& ledger) const {
  auto found = ledger.read([&](const BucketState& state) {
    std::map<std::string, Timestamp> unrecorded;
    for (const auto& [id, records] : state.recordings) {
      const auto when = deleted.find(id);
      if (when == deleted.end() || local.contains(id) || !BucketFiles::isSafeID(id) ||
          state.pendingTombstones.contains(id) || state.tombstonesWritten.contains(id) ||
          state.trashedForTombstones.contains(id) || listing.tombstones.contains(id))
        continue;
      const auto objects = listing.recordings.find(id);
      if (heldAsDeleted(objects == listing.recordings.end() ? std::map<std::string, RemoteFile>{}
                                                            : objects->second,
                        when->second))
        unrecorded.emplace(id, when->second);
    }
    return unrecorded;
  });
  if (found.empty()) return;
  const auto copies = trashedCopies(trash, archive.root());
  std::erase_if(found, [&](const auto& entry) { return !copies || !copies->contains(entry.first); });
  if (found.empty()) return;
  ledger.changeAndSave([&](BucketState& state) {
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
void BucketPass::recordEarlierMoves(const BucketListing& listing,
                                    const std::map<std::string, LocalRecording>& local,
                                    BucketLedger& ledger) const {
  const auto moved = ledger.read([](const BucketState& state) {
    std::vector<std::string> ids;
    for (const auto& id : state.trashedForTombstones)
      if (!state.trashedFirstSynced.contains(id) && !state.movingToTrash.contains(id)) ids.push_back(id);
    return ids;
  });
  if (moved.empty()) return;
  const auto copies = trashedCopies(trash, archive.root());
  if (!copies) return;
  std::map<std::string, std::vector<Timestamp>> found;
  for (const auto& id : moved) {
    const auto inTrash = copies->find(id);
    auto& times = found[id] = inTrash == copies->end() ? std::vector<Timestamp>{} : inTrash->second;
    if (const auto here = local.find(id); here != local.end()) {
      const auto firstSynced = here->second.manifest.firstSyncedAt;
      const auto stored = listing.tombstoneTime(id);
      if (times.empty() || (stored && firstSynced < *stored)) times.push_back(firstSynced);
    }
  }
  ledger.changeAndSave([&](BucketState& state) {
    for (auto& [id, times] : found) state.trashedFirstSynced[id] = std::move(times);
  });
}

} // namespace velmora
