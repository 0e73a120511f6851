#include "core/archive/RecordingFolderLookup.h"

#include <fcntl.h>

namespace velmora {

RecordingFolderLookup::Location RecordingFolderLookup::locate(const FolderPath& folder) {
  const std::string_view path = folder.native();
  const auto slash = path.rfind('/');
  // A folder named by its last name alone, or with a final slash, is taken whole.
  if (slash == std::string_view::npos || slash == 0 || slash + 1 == path.size())
    return {AT_FDCWD, folder.native()};
  const int handle = handleOf(path.substr(0, slash));
  if (handle < 0) return {AT_FDCWD, folder.native()};
  return {handle, std::string(path.substr(slash + 1))};
}

RecordingFolderLookup::Location RecordingFolderLookup::locate(const FolderPath& folder, std::string_view name) {
  auto file = locate(folder);
  if (!file.path.empty()) file.path.append("/");
  file.path.append(name);
  return file;
}

int RecordingFolderLookup::handleOf(std::string_view path) {
  if (last_ < parents_.size() && parents_[last_].path == path) return parents_[last_].handle.get();
  for (std::size_t i = 0; i < parents_.size(); ++i)
    if (parents_[i].path == path) {
      last_ = i;
      return parents_[i].handle.get();
    }
  if (parents_.size() == heldParents) return -1;
  std::string parent(path);
  FileDescriptor handle(::open(parent.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  // A folder that cannot be opened is held as such, so that it is not tried again.
  parents_.push_back({std::move(parent), std::move(handle)});
  last_ = parents_.size() - 1;
  return parents_[last_].handle.get();
}

} // namespace velmora
