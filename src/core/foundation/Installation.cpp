/*
 * Finds the files that belong to the running program, starting from where its executable lies. A
 * `bin` folder with `lib/velmora` beside it marks an installed program; that answer is worked out
 * once and shared by installed() and privateLibrary(). Without it, privateLibrary() falls back to
 * the climb through the build tree.
 */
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

std::optional<std::filesystem::path> buildTreeFile(const std::filesystem::path& withinBuild) {
  std::error_code error;
  if (withinBuild.is_absolute())
    return std::filesystem::exists(withinBuild, error) ? std::optional(withinBuild) : std::nullopt;
  // The build tree's programs lie a few folders below its top (src/app,
  // tests, bench): no further up is looked.
  constexpr int levels = 4;
  auto folder = program().parent_path();
  // From /b/src/app/prog this tries /b/src/app, /b/src and /b, then stops, as the root has no
  // relative part; an empty program path ends the loop at once.
  for (int level = 0; level < levels && folder.has_relative_path(); ++level, folder = folder.parent_path())
    if (std::filesystem::exists(folder / withinBuild, error)) return folder / withinBuild;
  return std::nullopt;
}

std::filesystem::path privateLibrary(const std::filesystem::path& withinBuild) {
  // Only the file name is kept, so src/app/x.so becomes x.so in the library folder, whether or not
  // it exists there.
  if (const auto& folder = runningLibraryFolder()) return *folder / withinBuild.filename();
  if (withinBuild.is_absolute()) return withinBuild;
  return buildTreeFile(withinBuild).value_or(withinBuild.filename());
}

} // namespace velmora::Installation
