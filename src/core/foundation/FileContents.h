#pragma once

#include <filesystem>
#include <string>

namespace velmora {

// The whole file's bytes; fails with FileSystemError ("open" or "read" and
// errno), so a caller can tell a missing file (ENOENT) from other failures.
std::string readFileContents(const std::filesystem::path& path);

} // namespace velmora
