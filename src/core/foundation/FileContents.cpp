#include "core/foundation/FileContents.h"

#include "core/foundation/FileDescriptor.h"
#include "core/foundation/FileSystemError.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace velmora {

namespace {

// Non-blocking, so that opening a FIFO returns at once; fstat then refuses it.
FileDescriptor openFile(int folder, const char* path) {
  return FileDescriptor(::openat(folder, path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
}

// Only a regular file no longer than `maxBytes`.
void checkRegularFile(const FileDescriptor& file, std::size_t maxBytes, struct stat& status) {
  if (!file.isOpen()) throw FileSystemError("open", errno);
  if (::fstat(file.get(), &status) != 0) throw FileSystemError("open", errno);
  if (S_ISDIR(status.st_mode)) throw FileSystemError("read", EISDIR);
  if (!S_ISREG(status.st_mode)) throw FileSystemError("open", EINVAL);
  if (static_cast<std::uintmax_t>(status.st_size) > maxBytes) throw FileSystemError("read", EFBIG);
}

// Reads to the end, into a buffer of the size the file's status gave and
// one byte more: a read that stops short at that size has met the end, so
// no further call is made to learn it. `bytes` keeps its room for the next read.
void readOpenFile(const FileDescriptor& file, std::size_t maxBytes, const struct stat& status,
                  std::string& bytes) {
  constexpr std::size_t growth = 64 * 1024;
  const auto expected = static_cast<std::size_t>(status.st_size);
  bytes.resize(expected + 1);
  std::size_t filled = 0;
  while (true) {
    // The file may have grown since it was looked at.
    if (filled == bytes.size()) bytes.resize(std::min(std::max(filled * 2, growth), maxBytes + 1));
    const auto wanted = bytes.size() - filled;
    const auto count = ::read(file.get(), bytes.data() + filled, wanted);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) throw FileSystemError("read", errno);
    if (count == 0) break;
    filled += static_cast<std::size_t>(count);
    if (filled > maxBytes) throw FileSystemError("read", EFBIG);
    if (filled == expected && static_cast<std::size_t>(count) < wanted) break;
  }
  bytes.resize(filled);
}

std::string readOpenFile(const FileDescriptor& file, std::size_t maxBytes, const struct stat& status) {
  std::string bytes;
  readOpenFile(file, maxBytes, status, bytes);
  return bytes;
}

} // namespace

std::string readFileContents(const std::filesystem::path& path, std::size_t maxBytes) {
  struct stat status {};
  return readFileContents(path, maxBytes, status);
}

std::string readFileContents(const std::filesystem::path& path, std::size_t maxBytes, struct stat& status) {
  std::string bytes;
  readFileContentsAt(AT_FDCWD, path.c_str(), maxBytes, status, bytes);
  return bytes;
}

void readFileContentsAt(int folder, const char* path, std::size_t maxBytes, struct stat& status,
                        std::string& into) {
  const auto file = openFile(folder, path);
  checkRegularFile(file, maxBytes, status);
  readOpenFile(file, maxBytes, status, into);
}

std::optional<std::string> readFileContentsIfPresent(const std::filesystem::path& path,
                                                     std::size_t maxBytes) {
  const auto file = openFile(AT_FDCWD, path.c_str());
  if (!file.isOpen() && errno == ENOENT) return std::nullopt;
  struct stat opened {};
  checkRegularFile(file, maxBytes, opened);
  return readOpenFile(file, maxBytes, opened);
}

} // namespace velmora
