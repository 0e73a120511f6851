#include "core/status/ArchiveLooksCache.h"

#include "core/foundation/Log.h"

#include <cerrno>
#include <functional>
#include <string_view>

namespace velmora {

namespace {

// The pointer names the object that `kept` was taken of, alive or not: its
// control block lives on with `kept`, so no other object shares it.
template <typename T>
bool sameObject(const std::weak_ptr<const T>& kept, const std::shared_ptr<const T>& now) {
  return !kept.owner_before(now) && !now.owner_before(kept);
}

bool outOfWatches(const std::error_code& error) {
  return error.value() == ENOSPC || error.value() == ENOMEM || error.value() == EMFILE ||
         error.value() == ENFILE;
}

} // namespace

bool ArchiveLooksCache::stillHold(ArchiveScanCache::Generation generation,
                                  const std::shared_ptr<const StorageStateCache::Copies>& copies,
                                  const Settings& settings, std::chrono::steady_clock::time_point askedAt) {
  return kept_ && kept_->generation == generation && sameObject(kept_->copies, copies) &&
         kept_->settings == settings && (kept_->takenAt >= askedAt || watchedUnchanged());
}

bool ArchiveLooksCache::watchedUnchanged() {
  return kept_->changesBefore && watch_.watching() &&
         std::chrono::steady_clock::now() - kept_->takenAt < maxAge &&
         watch_.changes() == *kept_->changesBefore;
}

ArchiveLooksCache::Folders ArchiveLooksCache::foldersOf(const ArchiveScan& scan) {
  Folders folders;
  for (const auto& [id, recording] : scan.recordings) {
    const auto path = std::hash<std::string_view>{}(recording.dir.native());
    folders.hash = (folders.hash ^ path) * 0x9e3779b97f4a7c15;
    ++folders.count;
  }
  return folders;
}

std::optional<std::uint64_t> ArchiveLooksCache::watchForLooks(const ArchiveScanCache::Scanned& scanned) {
  const auto scanFolders = foldersOf(*scanned.scan);
  // A watch that has run over these same folders since it was made vouches
  // for any looks from now on: only other folders need another.
  if (watch_.watching() && scanFolders == watched_) return watch_.changes();
  watch_.stop();
  watched_ = {};
  if (outOfWatches_) return std::nullopt;
  std::vector<FolderPath> folders;
  folders.reserve(scanned.scan->recordings.size());
  for (const auto& [id, recording] : scanned.scan->recordings) folders.push_back(recording.dir);
  if (const auto error = watch_.watch(folders); outOfWatches(error)) {
    outOfWatches_ = true;
    Log::archive().notice("cannot watch the recordings' folders: {}", pub(error.message()));
  }
  if (!watch_.watching()) return std::nullopt;
  watched_ = scanFolders;
  return watch_.changes();
}

ArchiveLooksCache::Looks
ArchiveLooksCache::looks(const ArchiveScanCache::Scanned& current, const Scan& scan,
                         const std::shared_ptr<const StorageStateCache::Copies>& copies,
                         const Settings& settings, const Look& look,
                         std::chrono::steady_clock::time_point askedAt) {
  const std::lock_guard lock(mutex_);
  if (stillHold(current.generation, copies, settings, askedAt)) return kept_->looks;
  const auto scanned = current.scan ? current : scan();
  const auto takenAt = std::chrono::steady_clock::now();
  const auto changesBefore = watchForLooks(scanned);
  auto looks = look(*scanned.scan);
  ++looksTaken_;
  kept_ = Kept{scanned.generation, copies, settings, looks, changesBefore, takenAt};
  return looks;
}

std::optional<std::set<std::string>>
ArchiveLooksCache::lastTranscriptsNotCurrent(ArchiveScanCache::Generation generation) const {
  const std::lock_guard lock(mutex_);
  if (!kept_ || kept_->generation != generation) return std::nullopt;
  return kept_->looks.transcriptsNotCurrent;
}

std::uint64_t ArchiveLooksCache::looksTaken() const {
  const std::lock_guard lock(mutex_);
  return looksTaken_;
}

} // namespace velmora
