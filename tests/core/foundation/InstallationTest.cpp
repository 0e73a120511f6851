#include "core/foundation/Installation.h"
#include "core/foundation/Log.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

// The identifier the desktop knows the application by is the one it logs under.
static_assert(Installation::applicationId == Log::subsystem);

TEST(InstallationTest, OnlyAProgramInABinFolderBesideLibVelmoraRunsInstalled) {
  test::TempDir folder;
  std::filesystem::create_directories(folder / "prefix" / "bin");
  std::filesystem::create_directories(folder / "prefix" / "lib" / "velmora");
  std::filesystem::create_directories(folder / "build" / "src" / "app");
  std::filesystem::create_directories(folder / "nolib" / "bin");

  EXPECT_EQ(Installation::libraryFolder(folder / "prefix" / "bin" / "velmora"),
            folder / "prefix" / "lib" / "velmora");
  EXPECT_EQ(Installation::libraryFolder(folder / "build" / "src" / "app" / "velmora"), std::nullopt);
  EXPECT_EQ(Installation::libraryFolder(folder / "nolib" / "bin" / "velmora"), std::nullopt);
  EXPECT_EQ(Installation::libraryFolder(""), std::nullopt);
}

// The tests run from the build tree: its libraries are the ones loaded.
TEST(InstallationTest, FromTheBuildTreeAPrivateLibraryIsTheBuildTreesOwn) {
  EXPECT_FALSE(Installation::installed());
  EXPECT_EQ(Installation::privateLibrary("/build/_deps/libsherpa-onnx-c-api.so"),
            "/build/_deps/libsherpa-onnx-c-api.so");
  EXPECT_EQ(Installation::program().filename(), "velmora_core_foundation_tests");
}

// The program carries a file's path within the build tree, which is found
// above the program's own folder (tests/ here), not the tree's own path.
TEST(InstallationTest, AFileOfTheBuildTreeIsFoundAboveTheProgram) {
  const auto tree = Installation::program().parent_path().parent_path();
  const std::filesystem::path within = "src/app/libvelmora_player.so";
  ASSERT_TRUE(std::filesystem::exists(tree / within));
  EXPECT_EQ(Installation::buildTreeFile(within), tree / within);
  EXPECT_EQ(Installation::privateLibrary(within), tree / within);
  EXPECT_EQ(Installation::buildTreeFile("src/app/no-such-library.so"), std::nullopt);
  EXPECT_EQ(Installation::privateLibrary("src/app/no-such-library.so"), "no-such-library.so");
  EXPECT_EQ(Installation::buildTreeFile(tree / within), tree / within);
}

} // namespace
} // namespace velmora
