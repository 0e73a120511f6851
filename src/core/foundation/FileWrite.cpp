/*
 * Sends a view to a descriptor by cutting off what each call took, so 3 bytes written of 10 leave
 * 7 for the next round.
 */
#include "core/foundation/FileWrite.h"

#include "core/foundation/FileSystemError.h"

#include <unistd.h>

#include <cerrno>

namespace velmora {

void writeAll(int descriptor, std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(descriptor, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      throw FileSystemError("write", errno);
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
}

} // namespace velmora
