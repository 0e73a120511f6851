#pragma once

#include <filesystem>
#include <functional>

namespace velmora {

// A copy of a user's file kept beside it before the file is replaced, so that
// its bytes stay in the folder throughout: a hard link where the volume has
// them, else bytes copied under a temporary name, flushed and moved into
// place, so that a partial copy never bears the copy's name. A copy already
// at that name (left by a replacement a kill cut short, or one the Trash
// refused) may hold other bytes, and first goes the caller's way to the Trash.
class KeptCopy {
public:
  using MoveToTrash = std::function<void(const std::filesystem::path& item)>;

  // Keeps `file` at `copy`; `file` itself is never touched. Throws what it
  // meets (the mover's own errors, std::filesystem::filesystem_error,
  // FileSystemError), leaving no temporary and nothing new at `copy`.
  static void keep(const std::filesystem::path& file, const std::filesystem::path& copy,
                   const MoveToTrash& moveToTrash);
};

} // namespace velmora
