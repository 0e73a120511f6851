#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace velmora {

// The file operations that placing and naming recording folders go through,
// so that tests can stand in for races, volumes without an exclusive rename
// and renames the file system refuses. All may be called from any thread.
struct ArchiveFileSystem {
  // Every entry name of a folder, hidden ones included, in the order the
  // system lists them; empty when the folder cannot be listed.
  std::function<std::vector<std::string>(const std::filesystem::path& folder)> names;
  // Renames `from` to `to` unless something exists at `to`; 0 on success,
  // else the errno (ENOTSUP or EINVAL where the volume cannot do it).
  std::function<std::int32_t(const std::filesystem::path& from, const std::filesystem::path& to)>
      renameExclusive;
  // Renames `from` to `to` as rename(2) does; 0 on success, else the errno.
  std::function<std::int32_t(const std::filesystem::path& from, const std::filesystem::path& to)> rename;

  static ArchiveFileSystem live();
};

} // namespace velmora
