#pragma once

#include "core/foundation/FileDescriptor.h"

#include <filesystem>
#include <string>

namespace velmora {

// A private file (0600) in a folder that holds no name for it, open for
// reading and writing: whatever ends the process, nothing of it is left in
// the folder, and nothing there can be opened in its place.
struct UnnamedFile {
  // Made without a name where the file system allows; elsewhere as
  // `namedThenUnlinked(folder / fallbackName)`. Fails with FileSystemError
  // "create".
  static FileDescriptor create(const std::filesystem::path& folder, const std::string& fallbackName);
  // Created at `path`, never over anything there (not even a link), and
  // unlinked before a byte is written.
  static FileDescriptor namedThenUnlinked(const std::filesystem::path& path);
};

} // namespace velmora
