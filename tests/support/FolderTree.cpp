/*
 * Turns a folder into a map by name, either the whole tree with bytes or one level with hashes, so
 * two states compare with ==.
 */
#include "support/FolderTree.h"

#include "core/foundation/Digest.h"
#include "support/TempDir.h"

namespace velmora::test {

std::map<std::string, std::string> folderTree(const std::filesystem::path& root) {
  std::map<std::string, std::string> tree;
  std::error_code ignored;
  // With an error code, a missing root yields the end iterator instead of throwing, so the loop
  // body does not run.
  for (auto entry = std::filesystem::recursive_directory_iterator(root, ignored);
       entry != std::filesystem::recursive_directory_iterator(); entry.increment(ignored)) {
    if (!entry->is_directory())
      tree[std::filesystem::relative(entry->path(), root).string()] = readFile(entry->path());
  }
  return tree;
}

std::map<std::string, std::string> fileHashes(const std::filesystem::path& folder) {
  std::map<std::string, std::string> files;
  // No error code here: a missing folder throws.
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    files[entry.path().filename().string()] =
        entry.is_regular_file() ? Digest::sha256HexOfFile(entry.path()) : "(not a file)";
  return files;
}

} // namespace velmora::test
