#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

namespace velmora {

// The one way a recording folder leaves the archive: moved to the user's
// Trash, from which it can be put back. Passes can run with a replacement that
// records the moves instead. Copies share the callables; any thread may call them.
struct Trash {
  // Something the Trash holds: where it was moved from, and where it lies now.
  struct Item {
    std::filesystem::path originalPath;
    std::filesystem::path path;
    bool operator==(const Item&) const = default;
  };
  // The items moved to the Trash from within a folder; none when the Trash
  // cannot tell.
  using Lister = std::function<std::optional<std::vector<Item>>(const std::filesystem::path& folder)>;

  // Without a lister the Trash cannot tell what it holds.
  explicit Trash(std::function<void(const std::filesystem::path&)> mover, Lister lister = {})
      : move(std::move(mover)), list(std::move(lister)) {}

  // The freedesktop Trash of the user (also on other mounts). A failure
  // carrying a POSIX number is thrown as std::system_error, any other as Error
  // with the system's message.
  static Trash system();

  // As the lister has it; none without one.
  std::optional<std::vector<Item>> itemsFrom(const std::filesystem::path& folder) const {
    if (!list) return std::nullopt;
    return list(folder);
  }

  std::function<void(const std::filesystem::path&)> move;
  Lister list;
};

} // namespace velmora
