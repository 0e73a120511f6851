#include "core/record/VideoSpace.h"

#include <sys/stat.h>
#include <sys/statvfs.h>

namespace velmora::VideoSpace {

bool allowsStart(std::optional<std::uint64_t> freeBytes) { return !freeBytes || *freeBytes >= startBytes; }

bool endsVideo(std::optional<std::uint64_t> freeBytes) { return freeBytes && *freeBytes < endBytes; }

std::optional<std::uint64_t> freeBytes(const std::filesystem::path& path) {
  std::error_code error;
  auto location = std::filesystem::absolute(path, error).lexically_normal();
  if (error) return std::nullopt;
  struct stat status {};
  while (::stat(location.c_str(), &status) != 0) {
    if (!location.has_relative_path()) return std::nullopt;
    location = location.parent_path();
  }
  struct statvfs volume {};
  if (::statvfs(location.c_str(), &volume) != 0) return std::nullopt;
  // The blocks left to unprivileged users: the root reserve is not ours to fill.
  return static_cast<std::uint64_t>(volume.f_bavail) * static_cast<std::uint64_t>(volume.f_frsize);
}

} // namespace velmora::VideoSpace
