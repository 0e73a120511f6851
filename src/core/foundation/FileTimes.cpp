#include "core/foundation/FileTimes.h"

#include <fcntl.h>
#include <sys/stat.h>

namespace velmora {

namespace {

Timestamp timestampOf(const struct statx_timestamp& time) {
  return Timestamp::fromParts(time.tv_sec, time.tv_nsec);
}

} // namespace

std::optional<FileTimes> FileTimes::of(const std::filesystem::path& path) {
  struct statx status {};
  if (::statx(AT_FDCWD, path.c_str(), 0, STATX_BTIME | STATX_CTIME, &status) != 0) return std::nullopt;
  if (!(status.stx_mask & STATX_CTIME)) return std::nullopt;
  FileTimes times{std::nullopt, timestampOf(status.stx_ctime)};
  // A file system without birth times leaves the bit out, or on some
  // volumes reports zero.
  if ((status.stx_mask & STATX_BTIME) && (status.stx_btime.tv_sec != 0 || status.stx_btime.tv_nsec != 0))
    times.birth = timestampOf(status.stx_btime);
  return times;
}

} // namespace velmora
