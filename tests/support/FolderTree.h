#pragma once

#include <filesystem>
#include <map>
#include <string>

namespace velmora::test {

// Everything under `root`, hidden entries included, by path relative to it:
// a file maps to its bytes, a folder to "/". Empty when `root` does not exist.
std::map<std::string, std::string> folderTree(const std::filesystem::path& root);

} // namespace velmora::test
