#pragma once

#include <filesystem>
#include <system_error>
#include <utility>

namespace velmora {

// A file removed when this goes, whatever happened in between; a failure to
// remove it is ignored. A file that is to stay is renamed away first.
class TemporaryFile {
public:
  explicit TemporaryFile(std::filesystem::path path) : path_(std::move(path)) {}
  ~TemporaryFile() {
    std::error_code ignored;
    std::filesystem::remove(path_, ignored);
  }
  TemporaryFile(const TemporaryFile&) = delete;
  TemporaryFile& operator=(const TemporaryFile&) = delete;

  const std::filesystem::path& path() const { return path_; }

private:
  std::filesystem::path path_;
};

} // namespace velmora
