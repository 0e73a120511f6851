/*
 * Opens a file, checks through its descriptor what was opened, then reads it under a byte cap. All
 * the constructors end in the one that takes a descriptor, so the checks apply to each way in.
 * Sequential reads add up a running total, while positioned reads test their own end offset.
 */
#include "core/foundation/FileContentsReader.h"

#include "core/foundation/FileSystemError.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <utility>

namespace velmora {

namespace {

// Non-blocking, so that opening a FIFO returns at once; its status then refuses it.
FileDescriptor openFile(int folder, const char* path) {
  return FileDescriptor(::openat(folder, path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
}

} // namespace

FileContentsReader::FileContentsReader(int folder, const char* path, std::size_t maxBytes)
    : FileContentsReader(openFile(folder, path), maxBytes) {}

std::optional<FileContentsReader> FileContentsReader::ifPresent(const std::filesystem::path& path,
                                                                std::size_t maxBytes) {
  auto file = openFile(AT_FDCWD, path.c_str());
  // Only a missing file gives none; other open failures go on to the constructor, which throws
  // them.
  if (!file.isOpen() && errno == ENOENT) return std::nullopt;
  return FileContentsReader(std::move(file), maxBytes);
}

FileContentsReader::FileContentsReader(FileDescriptor file, std::size_t maxBytes)
    : file_(std::move(file)), maxBytes_(maxBytes) {
  // This errno is still the one openat left, since moving a descriptor that is not open makes no
  // system call.
  if (!file_.isOpen()) throw FileSystemError("open", errno);
  if (::fstat(file_.get(), &status_) != 0) throw FileSystemError("open", errno);
  // Opening a folder read-only succeeds, so it has to be refused by its status.
  if (S_ISDIR(status_.st_mode)) throw FileSystemError("read", EISDIR);
  if (!S_ISREG(status_.st_mode)) throw FileSystemError("open", EINVAL);
  if (static_cast<std::uintmax_t>(status_.st_size) > maxBytes_) throw FileSystemError("read", EFBIG);
}

std::size_t FileContentsReader::readAt(char* into, std::size_t count, std::uint64_t offset) {
  while (true) {
    const auto got = ::pread(file_.get(), into, count, static_cast<off_t>(offset));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) throw FileSystemError("read", errno);
    // With a cap of 10, 3 bytes got at offset 8 end at 11 and fail, while 2 end at 10 and pass.
    if (got > 0 && offset + static_cast<std::uint64_t>(got) > maxBytes_) throw FileSystemError("read", EFBIG);
    return static_cast<std::size_t>(got);
  }
}

struct stat FileContentsReader::currentStatus() const {
  struct stat status {};
  if (::fstat(file_.get(), &status) != 0) throw FileSystemError("read", errno);
  return status;
}

void FileContentsReader::sync() {
  if (::fsync(file_.get()) != 0) throw FileSystemError("fsync", errno);
}

// May return fewer bytes than asked before the end, so callers loop until 0.
std::size_t FileContentsReader::read(char* into, std::size_t count) {
  while (true) {
    const auto got = ::read(file_.get(), into, count);
    // A signal interrupted the call before any byte was read, so it is simply repeated.
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) throw FileSystemError("read", errno);
    bytesRead_ += static_cast<std::size_t>(got);
    // The size check at opening cannot see later growth; this total does. Reaching the cap exactly
    // is allowed.
    if (bytesRead_ > maxBytes_) throw FileSystemError("read", EFBIG);
    return static_cast<std::size_t>(got);
  }
}

} // namespace velmora
