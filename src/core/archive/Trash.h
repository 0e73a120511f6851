#pragma once

#include <filesystem>
#include <functional>
#include <utility>

namespace velmora {

// The one way a recording folder leaves the archive: moved to the user's
// Trash, from which it can be put back. Passes can run with a replacement that
// records the moves instead. Copies share the callable; any thread may call it.
struct Trash {
  explicit Trash(std::function<void(const std::filesystem::path&)> mover) : move(std::move(mover)) {}

  // The freedesktop Trash of the user (also on other mounts). A failure
  // carrying a POSIX number is thrown as std::system_error, any other as Error
  // with the system's message.
  static Trash system();

  std::function<void(const std::filesystem::path&)> move;
};

} // namespace velmora
