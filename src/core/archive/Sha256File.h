#pragma once

#include <filesystem>
#include <string>

namespace velmora {

// The SHA-256 of a file's contents as 64 lower-case hexadecimal digits; fails
// with ArchiveError ("open" or "read").
std::string sha256File(const std::filesystem::path& file);

} // namespace velmora
