/*
 * Reads a whole file into a string and throws FileSystemError with the error code when opening or
 * reading fails.
 */
#include "core/settings/FileContents.h"

#include "core/foundation/FileSystemError.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace velmora {

std::string readFileContents(const std::filesystem::path& path) {
  int descriptor = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (descriptor < 0) throw FileSystemError("open", errno);
  std::string bytes;
  char buffer[64 * 1024];
  while (true) {
    auto count = ::read(descriptor, buffer, sizeof buffer);
    // A read interrupted by a signal is tried again.
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) {
      // Saved first, because close may overwrite errno.
      int code = errno;
      ::close(descriptor);
      throw FileSystemError("read", code);
    }
    if (count == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(count));
  }
  ::close(descriptor);
  return bytes;
}

} // namespace velmora
