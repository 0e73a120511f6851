#pragma once

#include "core/archive/Trash.h"

#include <filesystem>
#include <optional>
#include <vector>

namespace velmora {

// What the user's freedesktop Trash holds, read from its folders as GIO
// writes them: the Trash of the home folder and those at the top of the
// mount that holds a folder (".Trash/<uid>", ".Trash-<uid>"), each item with
// its ".trashinfo".
class FreedesktopTrash {
public:
  // The items moved to the Trash from within `folder`, in no set order. None
  // when a Trash folder there is cannot be read; an item whose information
  // cannot be read is left out.
  static std::optional<std::vector<Trash::Item>> itemsFrom(const std::filesystem::path& folder);

  // The original path a ".trashinfo" text names, relative ones taken from
  // `top`; none when it names none.
  static std::optional<std::filesystem::path> originalPath(std::string_view info,
                                                           const std::filesystem::path& top);
};

} // namespace velmora
