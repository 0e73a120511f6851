#pragma once

#include <filesystem>
#include <map>
#include <string>

namespace velmora::test {

// Every file under `root`, hidden ones included, by its path relative to
// `root`, with its bytes. Folders do not show by themselves: an archive that
// only gained an empty month folder holds nothing more. Empty when `root`
// does not exist.
std::map<std::string, std::string> folderTree(const std::filesystem::path& root);

} // namespace velmora::test
