/*
 * Changes a file's bytes under unchanged size and times, and waits until fresh timestamps can be
 * relied on. changeQuietly takes the file's stat first, because writing moves the times it must
 * put back. letChangesSettle stamps a probe file and polls RacyClean until that stamp is trusted.
 */
#include "support/QuietChange.h"

#include "support/TempDir.h"

#include "core/archive/RacyClean.h"
#include "core/foundation/VolumeKind.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>

namespace velmora::test {

namespace {

void setTimes(const std::filesystem::path& file, const struct stat& from) {
  const timespec times[2] = {from.st_atim, from.st_mtim};
  if (::utimensat(AT_FDCWD, file.c_str(), times, 0) != 0) throw std::runtime_error("utimensat failed");
}

} // namespace

void changeQuietly(const std::filesystem::path& file, std::string_view bytes, QuietChange how) {
  struct stat before {};
  if (::stat(file.c_str(), &before) != 0) throw std::runtime_error("no file to change");
  // Checked before anything is written, so a wrong size leaves the file untouched.
  if (static_cast<std::size_t>(before.st_size) != bytes.size())
    throw std::invalid_argument("a quiet change keeps the size");
  if (how == QuietChange::inPlace) {
    // Without O_TRUNC or a new file, the same inode is overwritten.
    const int descriptor = ::open(file.c_str(), O_WRONLY);
    if (descriptor < 0) throw std::runtime_error("open failed");
    const auto written = ::write(descriptor, bytes.data(), bytes.size());
    ::close(descriptor);
    if (written != static_cast<ssize_t>(bytes.size())) throw std::runtime_error("write failed");
    return setTimes(file, before);
  }
  const auto copy = file.parent_path() / (file.filename().string() + ".copy");
  writeFile(copy, bytes);
  // Set before the rename, so the new bytes never appear under the file's own name with fresh
  // times.
  setTimes(copy, before);
  std::filesystem::rename(copy, file);
}

bool quietChangesShow(const std::filesystem::path& folder) {
  return VolumeKind::at(folder).keepsFileNumbers();
}

void letChangesSettle(const std::filesystem::path& folder) {
  // Stamped after every change so far, as finely as they were.
  static std::atomic<int> probes = 0;
  // The process id and the counter keep probes of parallel processes and threads apart.
  const auto probe = folder / (".settling-" + std::to_string(::getpid()) + "-" + std::to_string(++probes));
  writeFile(probe, "");
  struct stat stamped {};
  const bool seen = ::stat(probe.c_str(), &stamped) == 0;
  std::filesystem::remove(probe);
  if (!seen) throw std::runtime_error("cannot stamp a file to wait for");
  for (;;) {
    const auto now = RacyClean::now(folder);
    if (!now) throw std::runtime_error("the volume's moment cannot be read");
    // The stamp stays fixed while the moment is read anew each round.
    if (now->trusts(stamped)) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

} // namespace velmora::test
