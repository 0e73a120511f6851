#pragma once

#include "core/foundation/FileDescriptor.h"

#include <sys/stat.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <optional>

namespace velmora {

// A stored file read in pieces, under the checks of readFileContents, which
// reads through it: only a regular file is opened, without blocking, and at
// most `maxBytes` of it is read, also of one that grows while it is read.
// Fails with FileSystemError ("open" or "read" and errno): a missing file
// gives ENOENT, a folder EISDIR, any other kind of file EINVAL, a file longer
// than `maxBytes` EFBIG.
class FileContentsReader {
public:
  // The cap of a file read in pieces, whose size costs no memory.
  static constexpr std::size_t anySize = std::numeric_limits<std::size_t>::max();

  // The file at `path` from the open folder `folder` (or AT_FDCWD).
  FileContentsReader(int folder, const char* path, std::size_t maxBytes);
  // A file this process opened itself, under the same checks.
  FileContentsReader(FileDescriptor file, std::size_t maxBytes);
  // None for a missing file, without the cost of an error.
  static std::optional<FileContentsReader> ifPresent(const std::filesystem::path& path, std::size_t maxBytes);

  // What the open's own file-status call saw of the file.
  const struct stat& status() const { return status_; }
  // What a file-status call sees of the open file now. Fails with
  // FileSystemError ("read" and errno).
  struct stat currentStatus() const;
  // The size that status gave; the file may have changed since.
  std::size_t expectedSize() const { return static_cast<std::size_t>(status_.st_size); }
  // The most that is read of it.
  std::size_t maxBytes() const { return maxBytes_; }

  // Up to `count` bytes of the file, from where the last read ended; 0 at its end.
  std::size_t read(char* into, std::size_t count);
  // Up to `count` bytes from `offset`, leaving where `read` goes on alone;
  // 0 at or past the end. No byte beyond `maxBytes` is read.
  std::size_t readAt(char* into, std::size_t count, std::uint64_t offset);
  // Makes the file durable, such as one this process has just received.
  // Fails with FileSystemError ("fsync" and errno).
  void sync();

private:
  FileDescriptor file_;
  std::size_t maxBytes_;
  struct stat status_ {};
  std::size_t bytesRead_ = 0;
};

} // namespace velmora
