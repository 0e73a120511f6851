#include "core/foundation/FileContents.h"

#include "core/foundation/FileDescriptor.h"
#include "core/foundation/FileSystemError.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace velmora {

std::string readFileContents(const std::filesystem::path& path) {
  const FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!file.isOpen()) throw FileSystemError("open", errno);
  std::string bytes;
  char buffer[64 * 1024];
  while (true) {
    auto count = ::read(file.get(), buffer, sizeof buffer);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) throw FileSystemError("read", errno);
    if (count == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(count));
  }
  return bytes;
}

} // namespace velmora
