#include "core/archive/ArchiveWatch.h"

#include "core/foundation/Log.h"

#include <cerrno>
#include <functional>
#include <string_view>

namespace velmora {

namespace {

bool outOfWatches(const std::error_code& error) {
  return error.value() == ENOSPC || error.value() == ENOMEM || error.value() == EMFILE ||
         error.value() == ENFILE;
}

} // namespace

std::optional<std::uint64_t> ArchiveWatch::beforeListing() { return changes(); }

std::optional<std::uint64_t> ArchiveWatch::changes() {
  const std::lock_guard lock(mutex_);
  const auto seen = watch_.changes();
  if (!watch_.watching()) return std::nullopt;
  return seen;
}

ArchiveWatch::Folders ArchiveWatch::foldersOf(const std::vector<FolderPath>& layout,
                                              const std::vector<FolderPath>& recordings) {
  Folders folders;
  for (const auto* list : {&layout, &recordings})
    for (const auto& folder : *list) {
      folders.hash = (folders.hash ^ std::hash<std::string_view>{}(folder.native())) * 0x9e3779b97f4a7c15;
      ++folders.count;
    }
  return folders;
}

std::optional<std::uint64_t> ArchiveWatch::watchedFrom(const Archive& archive,
                                                       const std::vector<FolderPath>& recordingFolders,
                                                       std::optional<std::uint64_t> before) {
  auto layout = archive.layoutFolders();
  const std::lock_guard lock(mutex_);
  // A watch that ran over these same folders since before the listing saw
  // any change the listing could have missed.
  if (before && watch_.watching() && foldersOf(layout, recordingFolders) == watched_) return before;
  return watchAnew(archive, std::move(layout), recordingFolders);
}

std::optional<std::uint64_t> ArchiveWatch::watchAnew(const Archive& archive, std::vector<FolderPath> layout,
                                                     const std::vector<FolderPath>& recordingFolders) {
  watch_.stop();
  watched_ = {};
  if (outOfWatches_) return std::nullopt;
  const auto listed = foldersOf(layout, recordingFolders);
  auto folders = std::move(layout);
  folders.insert(folders.end(), recordingFolders.begin(), recordingFolders.end());
  if (const auto error = watch_.watch(folders); outOfWatches(error)) {
    outOfWatches_ = true;
    Log::archive().notice("cannot watch the archive's folders: {}", pub(error.message()));
  }
  if (!watch_.watching()) return std::nullopt;
  const auto from = watch_.changes();
  // A folder made or removed between the listing and its watch is seen by listing again.
  if (foldersOf(archive.layoutFolders(), archive.recordingFolders()) != listed) {
    watch_.stop();
    return std::nullopt;
  }
  watched_ = listed;
  return from;
}

} // namespace velmora
