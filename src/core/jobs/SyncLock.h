#pragma once

#include "core/foundation/FileDescriptor.h"

#include <filesystem>
#include <utility>

namespace velmora {

// An exclusive advisory lock on "sync.lock", which keeps the jobs of two
// processes (or two coordinators) from running at once. The lock belongs to
// the open descriptor, so a crashed process leaves none behind, and the
// descriptor is close-on-exec, so a child process never inherits it. The
// file carries no content and is never removed.
class SyncLock {
public:
  // Takes the lock without waiting. Creates the folder (then sets it to
  // 0700) and an empty file (0644) when missing. Throws AppError::locked()
  // when another holder has it; ContextError around a FileSystemError for
  // anything else. Leaves nothing open when it throws.
  static SyncLock acquire(const std::filesystem::path& url);

  // Runs `body` while holding the lock at `url` and frees the lock when it
  // returns or throws; `body`'s result or error is passed on. A failure to
  // take the lock is thrown before `body` runs.
  template <typename Body> static decltype(auto) withLock(const std::filesystem::path& url, Body&& body) {
    const auto lock = acquire(url);
    return std::forward<Body>(body)();
  }

  SyncLock(SyncLock&& other) noexcept = default;
  SyncLock& operator=(SyncLock&& other) noexcept;
  SyncLock(const SyncLock&) = delete;
  SyncLock& operator=(const SyncLock&) = delete;
  // Unlocks and closes the descriptor.
  ~SyncLock();

  // Unlocks; the descriptor stays open until the object goes.
  void release();

  int fd() const { return fd_.get(); }

private:
  explicit SyncLock(FileDescriptor fd) : fd_(std::move(fd)) {}

  FileDescriptor fd_;
};

} // namespace velmora
