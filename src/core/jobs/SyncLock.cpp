#include "core/jobs/SyncLock.h"

#include "core/foundation/AppError.h"
#include "core/foundation/ContextError.h"
#include "core/foundation/FileSystemError.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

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
  if (::chmod(folder.c_str(), 0700) != 0) fail(context, "chmod", errno);
}

} // namespace

SyncLock SyncLock::acquire(const std::filesystem::path& url) {
  prepareFolder(url.parent_path());
  const int fd = ::open(url.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) fail("cannot open the lock file", "open", errno);
  while (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int code = errno;
    if (code == EINTR) continue;
    ::close(fd);
    if (code == EWOULDBLOCK) throw AppError::locked();
    fail("cannot take the lock", "flock", code);
  }
  return SyncLock(fd);
}

SyncLock::SyncLock(SyncLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}

SyncLock& SyncLock::operator=(SyncLock&& other) noexcept {
  if (this != &other) {
    close();
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

SyncLock::~SyncLock() { close(); }

void SyncLock::release() {
  if (fd_ >= 0) ::flock(fd_, LOCK_UN);
}

void SyncLock::close() {
  if (fd_ < 0) return;
  release();
  ::close(fd_);
  fd_ = -1;
}

} // namespace velmora
