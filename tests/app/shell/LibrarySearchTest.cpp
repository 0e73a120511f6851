#include "support/TempDir.h"
#include "support/VolumeLimits.h"

#include <gtest/gtest.h>

#include <QProcess>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace velmora {
namespace {

// The libraries the loader finds for `file`, by name, as `ldd` run from
// `folder` shows them.
std::map<std::string, std::string> librariesFound(const std::filesystem::path& file,
                                                  const std::filesystem::path& folder) {
  QProcess ldd;
  ldd.setWorkingDirectory(QString::fromStdString(folder.string()));
  ldd.start("ldd", {QString::fromStdString(file.string())});
  EXPECT_TRUE(ldd.waitForFinished(30'000)) << file;
  std::map<std::string, std::string> found;
  for (const auto& line : QString::fromUtf8(ldd.readAllStandardOutput()).split('\n')) {
    const auto parts = line.trimmed().split(' ');
    if (parts.size() >= 3 && parts[1] == "=>") found[parts[0].toStdString()] = parts[2].toStdString();
  }
  return found;
}

// The built program and the private libraries beside it, as a launch from
// the build runs them.
std::vector<std::filesystem::path> builtProgramAndLibraries() {
  const std::filesystem::path program = VELMORA_EXECUTABLE;
  std::vector<std::filesystem::path> files{program};
  for (const auto& entry : std::filesystem::directory_iterator(program.parent_path()))
    if (entry.is_regular_file() && entry.path().filename().string().starts_with("lib") &&
        entry.path().filename().string().find(".so") != std::string::npos)
      files.push_back(entry.path());
  return files;
}

// A program started from a folder holding a file named as one of its
// libraries, a download or a copied project, must not load that file: each
// library comes from where a launch from anywhere else finds it.
TEST(LibrarySearchTest, TheBuiltProgramAndItsLibrariesNeverLookInTheWorkingFolder) {
  const test::TempDir elsewhere;
  const test::TempDir planted;
  if (!test::volumeHoldsLinks(planted.path()))
    GTEST_SKIP() << "the volume holds no links to plant the libraries as";
  const auto files = builtProgramAndLibraries();
  ASSERT_GT(files.size(), 1U);
  for (const auto& file : files) {
    const auto expected = librariesFound(file, elsewhere.path());
    ASSERT_FALSE(expected.empty()) << file;
    for (const auto& [name, path] : expected)
      if (path.starts_with('/') && !std::filesystem::exists(planted / name))
        std::filesystem::create_symlink(path, planted / name);
    EXPECT_EQ(librariesFound(file, planted.path()), expected) << file;
  }
}

} // namespace
} // namespace velmora
