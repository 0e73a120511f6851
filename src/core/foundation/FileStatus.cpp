/*
 * Turns a stat result into a plain value; both lookups end in one fstatat call, the path form
 * passing AT_FDCWD.
 */
#include "core/foundation/FileStatus.h"

#include <fcntl.h>

#include <algorithm>

namespace velmora {

FileStatus FileStatus::of(const struct stat& status) {
  // Clamped before the cast, since -1 would otherwise become 2^64 - 1.
  return {true, S_ISREG(status.st_mode), static_cast<std::uint64_t>(std::max<off_t>(status.st_size, 0)),
          static_cast<std::int64_t>(status.st_mtim.tv_sec),
          static_cast<std::int64_t>(status.st_mtim.tv_nsec)};
}

FileStatus FileStatus::at(const std::filesystem::path& path) { return at(AT_FDCWD, path.c_str()); }

FileStatus FileStatus::at(int folder, const char* name) {
  struct stat status {};
  if (::fstatat(folder, name, &status, 0) != 0) return {};
  return of(status);
}

} // namespace velmora
