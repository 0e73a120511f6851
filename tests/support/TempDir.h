#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace velmora::test {

// A fresh folder under the system's temporary folder, removed with everything
// in it when the object goes.
class TempDir {
public:
  TempDir();
  // The same under `parent`, a folder of the test's choosing (another file system).
  explicit TempDir(const std::filesystem::path& parent);
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

private:
  std::filesystem::path path_;
};

std::string readFile(const std::filesystem::path& path);
void writeFile(const std::filesystem::path& path, std::string_view bytes);
// Writes `script` to `path` as a program its owner may run.
void writeProgram(const std::filesystem::path& path, std::string_view script);
// A program that does nothing, for the tests that must name the
// application's own, under `home`; its path.
std::filesystem::path stubProgram(const std::filesystem::path& home);

} // namespace velmora::test
