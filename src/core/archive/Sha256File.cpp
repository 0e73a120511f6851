#include "core/archive/Sha256File.h"

#include "core/archive/ArchiveError.h"
#include "core/foundation/Digest.h"
#include "core/foundation/FileDescriptor.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>

namespace velmora {

std::string sha256File(const std::filesystem::path& file) {
  const FileDescriptor descriptor(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
  if (!descriptor.isOpen()) throw ArchiveError::fileSystem("open", errno);

  auto digest = Digest::sha256();
  std::array<char, 65536> chunk;
  for (;;) {
    const ssize_t count = ::read(descriptor.get(), chunk.data(), chunk.size());
    if (count < 0 && errno == EINTR) continue;
    if (count < 0) throw ArchiveError::fileSystem("read", errno);
    if (count == 0) break;
    digest.update({chunk.data(), static_cast<std::size_t>(count)});
  }
  return digest.hexDigest();
}

} // namespace velmora
