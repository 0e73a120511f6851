/*
 * Tells whether an archive's folders changed since a look at them began, by pairing a count of
 * changes with the lists of folders that count covers. A look calls beforeListing, lists the
 * recordings' folders, then passes that list and the count to watchedFrom, which gives back a
 * count only where the watch covers the whole list. Lists are compared by their Folders digests,
 * and a mutex guards the watch and those digests.
 */
#include "core/archive/ArchiveWatch.h"

#include "core/foundation/Log.h"

#include <cerrno>
#include <functional>
#include <string_view>

namespace velmora {

ArchiveWatch::Folders ArchiveWatch::foldersOf(const std::vector<FolderPath>& folders) {
  Folders listed;
  for (const auto& folder : folders) {
    listed.hash = (listed.hash ^ std::hash<std::string_view>{}(folder.native())) * 0x9e3779b97f4a7c15;
    ++listed.count;
  }
  return listed;
}

std::optional<std::uint64_t> ArchiveWatch::changes() {
  // Checked ahead of the lock, since a set-up holds the mutex throughout.
  if (settingUp_) return std::nullopt;
  const std::lock_guard lock(mutex_);
  const auto seen = watch_.changes();
  if (!watch_.watching()) return std::nullopt;
  return seen;
}

std::optional<std::uint64_t> ArchiveWatch::beforeListing(const Archive& archive) {
  const std::lock_guard lock(mutex_);
  if (outOfWatches_) return std::nullopt;
  const auto layout = archive.layoutFolders();
  if (watch_.watching() && foldersOf(layout) == layout_) {
    // The watch is asked again after the count is read: a count is of use only if the watch still
    // stands then.
    const auto seen = watch_.changes();
    if (watch_.watching()) return seen;
  }
  return watchLayout(archive, layout);
}

std::optional<std::uint64_t> ArchiveWatch::watchedFrom(const Archive& archive,
                                                       const std::vector<FolderPath>& recordingFolders,
                                                       std::optional<std::uint64_t> before) {
  const std::lock_guard lock(mutex_);
  if (!before || !watch_.watching()) return std::nullopt;
  const auto listed = foldersOf(recordingFolders);
  // Equal only while the layout's watch has stayed the same, since watchLayout clears the
  // recordings' digest.
  if (recordings_ == listed) return before;
  // Listed under the layout's watch: a folder made since is a change.
  if (!recordings_) return addRecordingFolders(recordingFolders) ? before : std::nullopt;
  // Other folders than those watched: watched anew, from the layout on, and
  // listed again under that watch, where a folder made before it shows.
  const auto from = watchLayout(archive, archive.layoutFolders());
  if (!from || foldersOf(archive.recordingFolders()) != listed || !addRecordingFolders(recordingFolders)) {
    // Once stopped, the next beforeListing starts again from the layout.
    watch_.stop();
    return std::nullopt;
  }
  return from;
}

std::optional<std::uint64_t> ArchiveWatch::watchLayout(const Archive& archive,
                                                       const std::vector<FolderPath>& layout) {
  const SettingUp settingUp(settingUp_);
  recordings_.reset();
  layout_ = {};
  noteOutOfWatches(watch_.watch(layout));
  if (!watch_.watching()) return std::nullopt;
  // Taken before the layout is listed again, so that a change during that listing already counts
  // as later.
  const auto from = watch_.changes();
  // A year or month made or removed between its listing and its watch shows in listing them again.
  if (foldersOf(archive.layoutFolders()) != foldersOf(layout)) {
    watch_.stop();
    return std::nullopt;
  }
  layout_ = foldersOf(layout);
  return from;
}

bool ArchiveWatch::addRecordingFolders(const std::vector<FolderPath>& folders) {
  const SettingUp settingUp(settingUp_);
  noteOutOfWatches(watch_.add(folders));
  if (!watch_.watching()) return false;
  recordings_ = foldersOf(folders);
  return true;
}

void ArchiveWatch::noteOutOfWatches(const std::error_code& error) {
  // Other errors, such as a folder gone meanwhile, leave the flag unset, and the next look tries
  // again.
  if (error.value() != ENOSPC && error.value() != ENOMEM && error.value() != EMFILE && error.value() != ENFILE)
    return;
  outOfWatches_ = true;
  Log::archive().notice("cannot watch the archive's folders: {}", pub(error.message()));
}

} // namespace velmora
