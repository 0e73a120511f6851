/*
 * Supplies the real file operations behind the replaceable function set: listing a folder,
 * renaming without overwriting, and plain renaming. Failures come back as an empty list or an
 * errno value.
 */
#include "core/archive/ArchiveFileSystem.h"

#include "core/foundation/Atomic.h"
#include "core/foundation/FileDescriptor.h"

#include <dirent.h>
#include <fcntl.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace velmora {

namespace {

std::vector<std::string> listNames(const std::filesystem::path& folder) {
  std::vector<std::string> names;
  FileDescriptor descriptor(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!descriptor.isOpen()) return names;
  DIR* directory = ::fdopendir(descriptor.get());
  // Ownership has not passed to a stream yet, so the descriptor object still holds the open folder
  // here.
  if (!directory) return names;
  descriptor.release(); // closed with the stream from here on
  while (const dirent* entry = ::readdir(directory)) {
    if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
    names.emplace_back(entry->d_name);
  }
  ::closedir(directory);
  return names;
}

std::int32_t renamePlainly(const std::filesystem::path& from, const std::filesystem::path& to) {
  return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

} // namespace

// The order must match the fields; both renames share a signature, so swapping them would still
// compile.
ArchiveFileSystem ArchiveFileSystem::live() { return {listNames, Atomic::renameExclusive, renamePlainly}; }

} // namespace velmora
