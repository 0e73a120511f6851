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

// Every entry of `folder` itself, by name, with the SHA-256 of its bytes;
// anything but a file shows as "(not a file)".
std::map<std::string, std::string> fileHashes(const std::filesystem::path& folder);

} // namespace velmora::test
