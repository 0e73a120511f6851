#include "core/foundation/Installation.h"

namespace velmora::Installation {

std::filesystem::path program() {
  std::error_code error;
  auto path = std::filesystem::read_symlink("/proc/self/exe", error);
  return error ? std::filesystem::path() : path;
}

std::optional<std::filesystem::path> libraryFolder(const std::filesystem::path& program) {
  const auto bin = program.parent_path();
  if (bin.filename() != "bin") return std::nullopt;
  auto folder = bin.parent_path() / "lib" / "velmora";
  std::error_code error;
  if (!std::filesystem::is_directory(folder, error)) return std::nullopt;
  return folder;
}

namespace {
const std::optional<std::filesystem::path>& runningLibraryFolder() {
  // Where the program lies does not change while it runs.
  static const auto folder = libraryFolder(program());
  return folder;
}
} // namespace

bool installed() { return runningLibraryFolder().has_value(); }

std::filesystem::path privateLibrary(const std::filesystem::path& buildPath) {
  const auto& folder = runningLibraryFolder();
  return folder ? *folder / buildPath.filename() : buildPath;
}

} // namespace velmora::Installation
