#pragma once

#include "core/foundation/FileDescriptor.h"
#include "core/foundation/FolderPath.h"

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace velmora {

// Finds files in recording folders for a pass that looks at many of them,
// from open handles on the folders that hold them: each look then walks the
// last two names of the path, not every name from the root again. Up to
// `heldParents` handles are held, opened as their folders are first met;
// beyond them, or where one cannot be opened, the whole path is used. For
// one pass only: a parent replaced while it is held is still looked into as
// it was when opened.
class RecordingFolderLookup {
public:
  // Enough for years of months, well within a process's descriptors.
  static constexpr std::size_t heldParents = 64;

  // Where a file is: a path from an open folder, or from the working folder.
  struct Location {
    int base;
    std::string path;
  };

  // The folder itself.
  Location locate(const FolderPath& folder);
  // The file `name` in `folder`.
  Location locate(const FolderPath& folder, std::string_view name);

private:
  struct Parent {
    std::string path;
    FileDescriptor handle;
  };
  // The open handle of the folder `path`; none (-1) where it is not held.
  int handleOf(std::string_view path);

  std::vector<Parent> parents_;
  // The parent of the last look: a pass meets the folders of one parent in a row.
  std::size_t last_ = 0;
};

} // namespace velmora
