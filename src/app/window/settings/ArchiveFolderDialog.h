#pragma once

#include <filesystem>
#include <optional>

namespace velmora::ArchiveFolderDialog {

// Lets the user pick the archive folder in the desktop's file chooser
// (through the portal, in its folder mode), else in a modal folder dialog
// over the window; it opens in `current`. None when the user cancelled.
std::optional<std::filesystem::path> choose(const std::filesystem::path& current);

} // namespace velmora::ArchiveFolderDialog
