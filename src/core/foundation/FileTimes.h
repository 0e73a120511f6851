#pragma once

#include "core/foundation/Timestamp.h"

#include <filesystem>
#include <optional>

namespace velmora {

// When a file or folder came to be, as far as its file system tells.
struct FileTimes {
  // The birth time; absent where the file system does not record one.
  std::optional<Timestamp> birth;
  // The last change of the item's status or, for a folder, of its entries;
  // never earlier than the birth.
  Timestamp statusChange;

  // The times of the item at `path` (links followed); none when it cannot be
  // read. Never fails.
  static std::optional<FileTimes> of(const std::filesystem::path& path);

  // The birth time, or else the status change: the latest the item can have
  // come to be.
  Timestamp madeAtLatest() const { return birth.value_or(statusChange); }
};

} // namespace velmora
