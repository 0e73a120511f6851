/*
 * Takes an exclusive flock on a file without waiting: the parent folder is made ready, then the
 * file is opened, then the lock is tried. Contention ends in AppError::locked(), other failures in
 * a ContextError around the errno.
 */
#include "core/jobs/SyncLock.h"

#include "core/foundation/AppError.h"
#include "core/foundation/ContextError.h"
#include "core/foundation/FileSystemError.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <cerrno>
#include <system_error>
#include <utility>

namespace velmora {

namespace {

[[noreturn]] void fail(const char* context, const char* operation, int code) {
  throw ContextError(context, std::make_exception_ptr(FileSystemError(operation, code)));
}

void prepareFolder(const std::filesystem::path& folder) {
  constexpr auto context = "cannot create the application folder";
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) {
    const auto code = posixCode(std::make_exception_ptr(std::system_error(error)));
    fail(context, "mkdir", code.value_or(EIO));
  }
  // Needed even when the folder already existed, since create_directories leaves an existing
  // folder's mode alone.
  if (::chmod(folder.c_str(), 0700) != 0) fail(context, "chmod", errno);
}

} // namespace

SyncLock SyncLock::acquire(const std::filesystem::path& url) {
  prepareFolder(url.parent_path());
  FileDescriptor fd(::open(url.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644));
  if (!fd.isOpen()) fail("cannot open the lock file", "open", errno);
  while (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
    // Copied at once, because a later call may overwrite errno. EINTR only means a signal came in
    // between, so the lock is tried again.
    const int code = errno;
    if (code == EINTR) continue;
    if (code == EWOULDBLOCK) throw AppError::locked();
    fail("cannot take the lock", "flock", code);
  }
  return SyncLock(std::move(fd));
}

SyncLock& SyncLock::operator=(SyncLock&& other) noexcept {
  if (this != &other) {
    release();
    fd_ = std::move(other.fd_);
  }
  return *this;
}

SyncLock::~SyncLock() { release(); }

void SyncLock::release() {
  // May run twice, once by hand and once from the destructor; unlocking a lock already freed
  // changes nothing.
  if (fd_.isOpen()) ::flock(fd_.get(), LOCK_UN);
}

} // namespace velmora
