#include "core/record/VideoSpace.h"

#include <sys/stat.h>
#include <sys/statvfs.h>

namespace velmora::VideoSpace {

bool allowsStart(std::optional<std::uint64_t> freeBytes) { return !freeBytes || *freeBytes >= startBytes; }

std::optional<std::uint64_t> freeBytes(const std::filesystem::path& path) {
  auto location = path.lexically_normal();
  struct stat status;
  // A folder not made yet is measured on the volume it will be made on.
  while (::stat(location.c_str(), &status) != 0) {
    if (!location.has_relative_path() || location.parent_path() == location) return std::nullopt;
    location = location.parent_path();
  }
  struct statvfs volume;
  if (::statvfs(location.c_str(), &volume) != 0) return std::nullopt;
  return static_cast<std::uint64_t>(volume.f_bavail) * volume.f_frsize;
}

} // namespace velmora::VideoSpace
