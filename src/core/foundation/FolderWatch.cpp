#include "core/foundation/FolderWatch.h"

#include <sys/inotify.h>

#include <cerrno>
#include <fstream>

namespace velmora {

namespace {

// Every change to what a folder holds or to the folder itself; reading and
// opening are left out, so that the watcher's own reads are no change, and
// so are writes to files no longer in the folder, or never in it (the
// unnamed files that scans read the file system's clock from).
constexpr std::uint32_t changeEvents = IN_MODIFY | IN_ATTRIB | IN_CLOSE_WRITE | IN_CREATE | IN_DELETE |
                                       IN_MOVED_FROM | IN_MOVED_TO | IN_DELETE_SELF | IN_MOVE_SELF |
                                       IN_ONLYDIR | IN_EXCL_UNLINK;

// Whether one of the events in `buffer` takes its folder from the watched
// path: the folder moved or removed, or its watch ended.
bool endsAWatch(const char* buffer, ssize_t length) {
  for (ssize_t offset = 0; offset < length;) {
    const auto* event = reinterpret_cast<const inotify_event*>(buffer + offset);
    if (event->mask & (IN_MOVE_SELF | IN_DELETE_SELF | IN_IGNORED)) return true;
    offset += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
  }
  return false;
}

// The watches one user may hold at once, shared by all of the user's
// programs; the kernel's least when the limit cannot be read. (The file is
// read in one call, as the kernel gives it whole only to its first read.)
std::size_t userWatchLimit() {
  constexpr std::size_t least = 8192;
  std::size_t limit = 0;
  std::ifstream("/proc/sys/fs/inotify/max_user_watches") >> limit;
  return limit > 0 ? limit : least;
}

} // namespace

std::error_code FolderWatch::watch(const std::vector<FolderPath>& folders) {
  stop();
  ++changes_;
  FileDescriptor queue(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC));
  if (!queue.isOpen()) return {errno, std::generic_category()};
  queue_ = std::move(queue);
  watched_ = 0;
  return add(folders);
}

std::error_code FolderWatch::add(const std::vector<FolderPath>& folders) {
  if (!queue_.isOpen()) return std::make_error_code(std::errc::bad_file_descriptor);
  // The user's other programs (editors, file managers, sync clients) need
  // watches too: a watch never takes more than a quarter of them.
  if (watched_ + folders.size() > userWatchLimit() / 4) {
    stop();
    return std::make_error_code(std::errc::no_space_on_device);
  }
  for (const auto& folder : folders)
    if (::inotify_add_watch(queue_.get(), folder.c_str(), changeEvents) < 0) {
      const std::error_code error{errno, std::generic_category()};
      stop();
      return error;
    }
  watched_ += folders.size();
  return {};
}

void FolderWatch::stop() { queue_.reset(); }

std::uint64_t FolderWatch::changes() {
  // Room for many events at once; each event is aligned for its header.
  alignas(inotify_event) char buffer[16 * 1024];
  while (queue_.isOpen()) {
    const ssize_t got = ::read(queue_.get(), buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && errno == EAGAIN) break;
    ++changes_;
    if (got <= 0 || endsAWatch(buffer, got)) stop();
  }
  return changes_;
}

} // namespace velmora
