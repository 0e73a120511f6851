#include "core/foundation/FileContents.h"

#include "core/foundation/FileDescriptor.h"
#include "core/foundation/FileSystemError.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace velmora {

namespace {

// Non-blocking, so that opening a FIFO returns at once; fstat then refuses it.
FileDescriptor openFile(const std::filesystem::path& path) {
  return FileDescriptor(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
}

// Only a regular file no longer than `maxBytes`.
void checkRegularFile(const FileDescriptor& file, std::size_t maxBytes, struct stat& status) {
  if (!file.isOpen()) throw FileSystemError("open", errno);
  if (::fstat(file.get(), &status) != 0) throw FileSystemError("open", errno);
  if (S_ISDIR(status.st_mode)) throw FileSystemError("read", EISDIR);
  if (!S_ISREG(status.st_mode)) throw FileSystemError("open", EINVAL);
  if (static_cast<std::uintmax_t>(status.st_size) > maxBytes) throw FileSystemError("read", EFBIG);
}

std::string readOpenFile(const FileDescriptor& file, std::size_t maxBytes) {
  std::string bytes;
  char buffer[64 * 1024];
  while (true) {
    auto count = ::read(file.get(), buffer, sizeof buffer);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) throw FileSystemError("read", errno);
    if (count == 0) break;
    // The file may have grown since it was looked at.
    if (bytes.size() + static_cast<std::size_t>(count) > maxBytes) throw FileSystemError("read", EFBIG);
    bytes.append(buffer, static_cast<std::size_t>(count));
  }
  return bytes;
}

} // namespace

std::string readFileContents(const std::filesystem::path& path, std::size_t maxBytes) {
  struct stat status {};
  return readFileContents(path, maxBytes, status);
}

std::string readFileContents(const std::filesystem::path& path, std::size_t maxBytes, struct stat& status) {
  const auto file = openFile(path);
  checkRegularFile(file, maxBytes, status);
  return readOpenFile(file, maxBytes);
}

std::optional<std::string> readFileContentsIfPresent(const std::filesystem::path& path,
                                                     std::size_t maxBytes) {
  const auto file = openFile(path);
  if (!file.isOpen() && errno == ENOENT) return std::nullopt;
  struct stat opened {};
  checkRegularFile(file, maxBytes, opened);
  return readOpenFile(file, maxBytes);
}

} // namespace velmora
