#include "core/foundation/UnnamedFile.h"

#include "core/foundation/FileSystemError.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <functional>
#include <string>
#include <vector>

namespace velmora {
namespace {

using test::readFile;
using test::TempDir;
using test::writeFile;

bool folderIsEmpty(const std::filesystem::path& folder) { return std::filesystem::is_empty(folder); }

// Checks that `file` is private, linked nowhere, and keeps what is written through it.
void expectPrivateAndUnlinked(const FileDescriptor& file) {
  struct stat status {};
  ASSERT_EQ(::fstat(file.get(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0600u);
  EXPECT_EQ(status.st_nlink, 0u);
  const std::string written = "form body";
  ASSERT_EQ(::pwrite(file.get(), written.data(), written.size(), 0), static_cast<ssize_t>(written.size()));
  std::string readBack(written.size(), '\0');
  ASSERT_EQ(::pread(file.get(), readBack.data(), readBack.size(), 0), static_cast<ssize_t>(written.size()));
  EXPECT_EQ(readBack, written);
}

TEST(UnnamedFileTest, LeavesNoNameInItsFolderWhicheverWayItIsMade) {
  const std::vector<std::pair<std::string, std::function<FileDescriptor(const std::filesystem::path&)>>> ways{
      {"unnamed", [](const auto& folder) { return UnnamedFile::create(folder, "fallback"); }},
      {"named then unlinked",
       [](const auto& folder) { return UnnamedFile::namedThenUnlinked(folder / "body"); }},
  };
  for (const auto& [name, make] : ways) {
    SCOPED_TRACE(name);
    TempDir dir;
    const FileDescriptor file = make(dir.path());
    EXPECT_TRUE(folderIsEmpty(dir.path()));
    expectPrivateAndUnlinked(file);
    EXPECT_TRUE(folderIsEmpty(dir.path()));
  }
}

TEST(UnnamedFileTest, ANamedFileIsNeverMadeOverWhatIsThere) {
  TempDir dir;
  writeFile(dir / "taken", "kept");
  writeFile(dir / "target", "target");
  std::filesystem::create_symlink(dir / "target", dir / "link");
  std::filesystem::create_symlink(dir / "nowhere", dir / "dangling");
  for (const auto* name : {"taken", "link", "dangling"}) {
    try {
      UnnamedFile::namedThenUnlinked(dir / name);
      ADD_FAILURE() << "made a file over " << name;
    } catch (const FileSystemError& error) {
      EXPECT_EQ(error, FileSystemError("create", EEXIST)) << name;
    }
  }
  EXPECT_EQ(readFile(dir / "taken"), "kept");
  EXPECT_EQ(readFile(dir / "target"), "target");
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "link"));
  EXPECT_TRUE(std::filesystem::is_symlink(dir / "dangling"));
  EXPECT_FALSE(std::filesystem::exists(dir / "nowhere"));
}

TEST(UnnamedFileTest, AFolderThatIsNotThereFailsToCreate) {
  TempDir dir;
  EXPECT_EQ(
      [&] {
        try {
          UnnamedFile::create(dir / "missing", "fallback");
        } catch (const FileSystemError& error) {
          return error;
        }
        return FileSystemError("none", 0);
      }(),
      FileSystemError("create", ENOENT));
  EXPECT_TRUE(folderIsEmpty(dir.path()));
}

} // namespace
} // namespace velmora
