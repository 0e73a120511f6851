/*
 * Keeps a decoded extract of the storage state and hands out the same object until the state file,
 * its journal, the path or the place's fingerprint changes. A look first compares stamps and
 * decodes through the store only when something differs. Stamps are kept only if the files were
 * old enough when the read began, so a state written a moment ago is decoded at each look. One
 * mutex covers comparison, decoding and counter.
 */
#include "core/status/StorageStateCache.h"

#include "core/archive/RacyClean.h"
#include "core/bucket/BucketStateStore.h"

#include <algorithm>
#include <cerrno>

namespace velmora {

StorageStateCache::Copies StorageStateCache::Copies::of(const BucketState& state) {
  Copies copies;
  copies.inboxFiles = state.inboxFiles;
  copies.inboxRefused = std::count_if(state.inbox.begin(), state.inbox.end(),
                                      [](const auto& entry) { return entry.second.refused.has_value(); });
  copies.recordings.reserve(state.recordings.size());
  for (const auto& [id, records] : state.recordings) copies.recordings.emplace(id, filesOf(records));
  return copies;
}

std::vector<StorageStateCache::CopiedFile>
StorageStateCache::Copies::filesOf(const BucketState::FileRecords& records) {
  std::vector<CopiedFile> files;
  files.reserve(records.size());
  for (const auto& [name, record] : records) files.push_back({name, record.size, record.modifiedMs});
  return files;
}

bool StorageStateCache::Copies::isCopied(const std::vector<CopiedFile>& files, const std::string& name,
                                         const FileStatus& file) {
  const auto record =
      std::find_if(files.begin(), files.end(), [&](const CopiedFile& copied) { return copied.name == name; });
  // Both values must match exactly: a file of unchanged size whose modification time moved by one
  // millisecond counts as not copied.
  return record != files.end() && record->size == static_cast<std::int64_t>(file.size) &&
         record->modifiedMs == file.modifiedMs();
}

std::shared_ptr<const StorageStateCache::Copies> StorageStateCache::peek(const BucketStateStore& store,
                                                                         const BucketPlace& place) {
  const std::lock_guard lock(mutex_);
  if (stamp_ && store.url() == file_ && place.fingerprint == place_) {
    struct stat status {};
    if (::stat(file_.c_str(), &status) == 0 && FileStamp::of(status) == *stamp_ &&
        journalStamp(store) == journalStamp_)
      return copies_;
  }
  // Before the read, so that a write after it is never hidden by the stamp.
  const auto readStarts = RacyClean::now(store.url().parent_path());
  // The journal's before the file's read: a line added since changes it.
  struct stat journal {};
  const bool journalThere = ::stat(store.journalURL().c_str(), &journal) == 0;
  // A missing journal is a known state; after any other failure its content is unknown and no
  // stamp may be kept. errno is read only when the call above failed.
  const bool journalKnown = journalThere || errno == ENOENT;
  std::optional<struct stat> read;
  // A new object replaces the old one, so callers still holding earlier copies see no change in
  // them.
  copies_ = std::make_shared<const Copies>(Copies::of(store.peek(place, read)));
  ++decodes_;
  file_ = store.url();
  place_ = place.fingerprint;
  // Cleared before the checks below, so that the early return cannot leave an old stamp paired
  // with new copies.
  stamp_.reset();
  if (!read || !readStarts || !readStarts->trusts(*read) || !journalKnown ||
      (journalThere && !readStarts->trusts(journal)))
    return copies_;
  stamp_ = FileStamp::of(*read);
  // The empty stamp for a missing journal equals what journalStamp gives then, so the copies stay
  // valid until a journal appears.
  journalStamp_ = journalThere ? FileStamp::of(journal) : FileStamp{};
  return copies_;
}

std::optional<FileStamp> StorageStateCache::journalStamp(const BucketStateStore& store) {
  struct stat status {};
  if (::stat(store.journalURL().c_str(), &status) == 0) return FileStamp::of(status);
  // Unlike none, which equals no stored stamp and so forces a decode, this value can match.
  if (errno == ENOENT) return FileStamp{};
  return std::nullopt;
}

std::uint64_t StorageStateCache::decodes() const {
  const std::lock_guard lock(mutex_);
  return decodes_;
}

} // namespace velmora
