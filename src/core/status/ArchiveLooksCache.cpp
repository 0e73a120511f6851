/*
 * Serves the kept looks while they still hold, and otherwise looks again and replaces them.
 * Generation, storage copies and settings must match, and then either the looks began late enough
 * or the watch saw no change. One mutex is held through the scan and the look, so a thread that
 * waited for it can take what the thread before it found.
 */
#include "core/status/ArchiveLooksCache.h"

#include <functional>

namespace velmora {

namespace {

// The pointer names the object that `kept` was taken of, alive or not: its
// control block lives on with `kept`, so no other object shares it.
template <typename T>
bool sameObject(const std::weak_ptr<const T>& kept, const std::shared_ptr<const T>& now) {
  // Neither ordering before the other means one shared control block. Two empty pointers match
  // too, so storage off equals storage off.
  return !kept.owner_before(now) && !now.owner_before(kept);
}

} // namespace

bool ArchiveLooksCache::stillHold(ArchiveScanCache::Generation generation,
                                  const std::shared_ptr<const StorageStateCache::Copies>& copies,
                                  const Settings& settings, std::chrono::steady_clock::time_point askedAt) {
  return kept_ && kept_->generation == generation && sameObject(kept_->copies, copies) &&
         kept_->settings == settings && (kept_->takenAt >= askedAt || watchedUnchanged());
}

bool ArchiveLooksCache::watchedUnchanged() {
  // A kept look without a count must fail here, as two absent counts would compare equal.
  return kept_->changesBefore && std::chrono::steady_clock::now() - kept_->takenAt < maxAge &&
         watchedChanges() == kept_->changesBefore;
}

std::optional<std::uint64_t> ArchiveLooksCache::watchedChanges() {
  return scans_ ? scans_->watchedChanges() : std::nullopt;
}

ArchiveLooksCache::Looks
ArchiveLooksCache::looks(const ArchiveScanCache::Scanned& current, const Scan& scan,
                         const std::shared_ptr<const StorageStateCache::Copies>& copies,
                         const Settings& settings, const Look& look,
                         std::chrono::steady_clock::time_point askedAt) {
  const std::lock_guard lock(mutex_);
  if (stillHold(current.generation, copies, settings, askedAt)) return kept_->looks;
  const auto scanned = current.scan ? current : scan();
  // Time and count are noted before the look, so a watched change made during it makes the counts
  // differ at the next request.
  const auto takenAt = std::chrono::steady_clock::now();
  const auto changesBefore = watchedChanges();
  auto looks = look(*scanned.scan);
  ++looksTaken_;
  kept_ = Kept{scanned.generation, copies, settings, looks, changesBefore, takenAt};
  return looks;
}

std::optional<std::set<std::string>>
ArchiveLooksCache::lastTranscriptsNotCurrent(ArchiveScanCache::Generation generation) const {
  const std::lock_guard lock(mutex_);
  // Age, settings and storage copies are not compared here.
  if (!kept_ || kept_->generation != generation) return std::nullopt;
  return kept_->looks.transcriptsNotCurrent;
}

std::uint64_t ArchiveLooksCache::looksTaken() const {
  const std::lock_guard lock(mutex_);
  return looksTaken_;
}

} // namespace velmora
