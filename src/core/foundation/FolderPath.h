#pragma once

#include <filesystem>
#include <string>
#include <utility>

namespace velmora {

// A folder's path kept as its text alone. A std::filesystem::path also keeps
// a list of its components, some 400 bytes for a recording's folder, and a
// scan keeps the folder of every recording; the path is made where it is used.
class FolderPath {
public:
  FolderPath() = default;
  FolderPath(const std::filesystem::path& path) : text_(path.native()) {}
  FolderPath(std::string text) : text_(std::move(text)) {}
  FolderPath(const char* text) : text_(text) {}

  operator std::filesystem::path() const { return text_; }
  std::filesystem::path path() const { return text_; }
  const std::string& native() const { return text_; }
  const char* c_str() const { return text_.c_str(); }
  std::string string() const { return text_; }
  std::filesystem::path filename() const { return path().filename(); }
  std::filesystem::path parent_path() const { return path().parent_path(); }

  // Folders met by one listing are named alike: the same text.
  bool operator==(const FolderPath&) const = default;
  // As paths compare: component by component.
  friend bool operator==(const FolderPath& folder, const std::filesystem::path& other) {
    return folder.path() == other;
  }
  friend std::filesystem::path operator/(const FolderPath& folder, const std::filesystem::path& name) {
    return folder.path() / name;
  }

private:
  std::string text_;
};

} // namespace velmora
