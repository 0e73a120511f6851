/*
 * Points a test program's home and data folders at a temporary folder, then works on the Trash
 * there directly on disk. SetUp fills the static dataHome_, from which the static methods derive
 * their paths, so it has to run before them. Lookups parse the information files afresh on each
 * call, so no list of items is kept in memory.
 */
#include "support/TrashHome.h"

#include <cstdlib>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>

namespace velmora::test {

namespace {

// The original path of each information file, by the file's name; GIO
// writes the home Trash's paths whole, escaping bytes as "%" and two digits.
std::map<std::string, std::filesystem::path> originals() {
  std::map<std::string, std::filesystem::path> found;
  const auto info = TrashHome::trash() / "info";
  if (!std::filesystem::exists(info)) return found;
  for (const auto& entry : std::filesystem::directory_iterator(info)) {
    std::istringstream lines(readFile(entry.path()));
    for (std::string line; std::getline(lines, line);) {
      if (!line.starts_with("Path=")) continue;
      std::string path;
      // Starts after the five characters of "Path="; in "Path=/a%20b" the "20" is read as
      // hexadecimal, giving "/a b".
      for (std::size_t index = 5; index < line.size(); ++index) {
        if (line[index] == '%' && index + 2 < line.size()) {
          path += static_cast<char>(std::stoi(line.substr(index + 1, 2), nullptr, 16));
          index += 2;
        } else {
          path += line[index];
        }
      }
      found[entry.path().filename().string()] = path;
    }
  }
  return found;
}

} // namespace

bool TrashHome::registered() {
  static const bool once = [] {
    ::testing::AddGlobalTestEnvironment(new TrashHome);
    return true;
  }();
  return once;
}

void TrashHome::SetUp() {
  home_ = std::make_unique<TempDir>();
  dataHome_ = *home_ / "data";
  std::filesystem::create_directories(dataHome_);
  ::setenv("HOME", home_->path().c_str(), 1);
  ::setenv("XDG_DATA_HOME", dataHome_.c_str(), 1);
}

std::vector<std::filesystem::path> TrashHome::originalsWithin(const std::filesystem::path& folder) {
  std::vector<std::filesystem::path> within;
  for (const auto& [name, original] : originals()) {
    // Within "/a", "/a/b" becomes "b" and is kept, while "/c" becomes "../c" and is dropped; the
    // folder itself gives "." and counts.
    const auto relative = original.lexically_relative(folder);
    if (!relative.empty() && *relative.begin() != "..") within.push_back(original);
  }
  return within;
}

void TrashHome::putBack(const std::filesystem::path& original) {
  for (const auto& [name, path] : originals()) {
    if (path != original) continue;
    const auto item = name.substr(0, name.size() - std::string(".trashinfo").size());
    // The item moves first: if the rename throws, its information file is still there.
    std::filesystem::rename(trash() / "files" / item, original);
    std::filesystem::remove(trash() / "info" / name);
    return;
  }
  throw std::runtime_error("nothing in the Trash came from " + original.string());
}

void TrashHome::empty() {
  for (const auto* folder : {"files", "info"}) std::filesystem::remove_all(trash() / folder);
}

} // namespace velmora::test
