#include "core/foundation/FileContents.h"

#include "core/foundation/FileContentsReader.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>

namespace velmora {

namespace {

// Reads to the end, into a buffer of the size the file's status gave and
// more: a read that stops short at that size has met the end, so no further
// call is made to learn it, and the bytes keep spare room beyond their end.
// `bytes` keeps its room for the next read.
void readOpenFile(FileContentsReader& file, std::string& bytes) {
  constexpr std::size_t growth = 64 * 1024;
  const auto expected = file.expectedSize();
  bytes.resize(expected + 1 + FileContents::spareRoom);
  std::size_t filled = 0;
  while (true) {
    // The file may have grown since it was looked at.
    if (filled == bytes.size()) bytes.resize(std::min(std::max(filled * 2, growth), file.maxBytes() + 1));
    const auto wanted = bytes.size() - filled;
    const auto count = file.read(bytes.data() + filled, wanted);
    if (count == 0) break;
    filled += count;
    if (filled == expected && count < wanted) break;
  }
  bytes.resize(filled);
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
  FileContentsReader file(folder, path, maxBytes);
  status = file.status();
  readOpenFile(file, into);
}

std::optional<std::string> readFileContentsIfPresent(const std::filesystem::path& path,
                                                     std::size_t maxBytes) {
  auto file = FileContentsReader::ifPresent(path, maxBytes);
  if (!file) return std::nullopt;
  std::string bytes;
  readOpenFile(*file, bytes);
  return bytes;
}

bool neverReads(int code) { return code == EISDIR || code == EINVAL || code == EFBIG; }

} // namespace velmora
