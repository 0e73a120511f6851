#include "core/foundation/FileContents.h"

#include "core/foundation/FileSystemError.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace velmora {

namespace {

// Closes the descriptor on every way out, a failed allocation included.
class OpenFile {
public:
  explicit OpenFile(const std::filesystem::path& path)
      : descriptor_(::open(path.c_str(), O_RDONLY | O_CLOEXEC)) {
    if (descriptor_ < 0) throw FileSystemError("open", errno);
  }
  ~OpenFile() { ::close(descriptor_); }
  OpenFile(const OpenFile&) = delete;
  OpenFile& operator=(const OpenFile&) = delete;
  int descriptor() const { return descriptor_; }

private:
  int descriptor_;
};

} // namespace

std::string readFileContents(const std::filesystem::path& path) {
  OpenFile file(path);
  std::string bytes;
  char buffer[64 * 1024];
  while (true) {
    auto count = ::read(file.descriptor(), buffer, sizeof buffer);
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) throw FileSystemError("read", errno);
    if (count == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(count));
  }
  return bytes;
}

} // namespace velmora
