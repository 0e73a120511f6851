#include "core/archive/KeptCopy.h"

#include "support/ExFatFileSystem.h"
#include "support/FilesCannotGrow.h"
#include "support/FolderTree.h"
#include "support/TempDir.h"
#include "support/ThrownBy.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace velmora {
namespace {

using test::folderTree;
using test::readFile;
using test::writeFile;

using Files = std::map<std::string, std::string>;

const std::string userFile = "summary.md";
const std::string copyName = "summary (edited).md";
const std::string userBytes = "# Notes\n\nEdited by hand.\n";

ino_t inodeOf(const std::filesystem::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) throw std::runtime_error("stat failed");
  return info.st_ino;
}

// A mover that keeps the bytes of what it is handed, then removes it.
KeptCopy::MoveToTrash trashingInto(std::vector<std::string>& trashed) {
  return [&trashed](const std::filesystem::path& item) {
    trashed.push_back(readFile(item));
    std::filesystem::remove(item);
  };
}

// What the mover is handed is still the earlier copy, whole; the new copy
// takes its name only after it went.
void keepOverAnEarlierCopy(const std::filesystem::path& folder) {
  writeFile(folder / userFile, userBytes);
  writeFile(folder / copyName, "an earlier edit\n");
  std::vector<std::string> trashed;
  KeptCopy::keep(folder / userFile, folder / copyName, trashingInto(trashed));
  EXPECT_EQ(trashed, std::vector<std::string>{"an earlier edit\n"});
  EXPECT_EQ(folderTree(folder), (Files{{userFile, userBytes}, {copyName, userBytes}}));
}

void keepWithoutTrash(const std::filesystem::path& folder) {
  KeptCopy::keep(folder / userFile, folder / copyName,
                 [](const std::filesystem::path& item) { ADD_FAILURE() << "trashed " << item; });
}

TEST(KeptCopyTest, IsAHardLinkWhereTheVolumeHasThem) {
  const test::TempDir folder;
  writeFile(folder / userFile, userBytes);
  std::error_code linked;
  std::filesystem::create_hard_link(folder / userFile, folder / "probe", linked);
  if (linked) GTEST_SKIP() << "no hard links on this volume: " << linked.message();
  std::filesystem::remove(folder / "probe");
  keepWithoutTrash(folder.path());
  EXPECT_EQ(folderTree(folder.path()), (Files{{userFile, userBytes}, {copyName, userBytes}}));
  EXPECT_EQ(inodeOf(folder / copyName), inodeOf(folder / userFile));
}

// A copy already there goes the caller's way first; a mover that fails
// stops the copy, both files as they were.
TEST(KeptCopyTest, ACopyAlreadyThereGoesTheCallersWayFirst) {
  const test::TempDir folder;
  keepOverAnEarlierCopy(folder.path());

  std::filesystem::remove(folder / copyName);
  writeFile(folder / copyName, "an earlier edit\n");
  const auto refused = test::thrownBy<std::runtime_error>([&] {
    KeptCopy::keep(folder / userFile, folder / copyName,
                   [](const std::filesystem::path&) { throw std::runtime_error("the Trash refused"); });
  });
  EXPECT_STREQ(refused.what(), "the Trash refused");
  EXPECT_EQ(folderTree(folder.path()), (Files{{userFile, userBytes}, {copyName, "an earlier edit\n"}}));
}

// exFAT has no hard links: the copy is written under a temporary name and
// moved into place, so that nothing but the whole copy bears its name.
TEST(KeptCopyOnExFatTest, IsACopyMovedIntoPlaceWhereTheVolumeHasNoLinks) {
  const test::ExFatFileSystem volume;
  if (volume.skipReason()) GTEST_SKIP() << *volume.skipReason();
  keepOverAnEarlierCopy(volume.root());

  writeFile(volume / userFile, "a later edit\n");
  EXPECT_EQ(readFile(volume / copyName), userBytes) << "a copy, not a link";
}

// A copy cut short (a full disk here, a kill alike) leaves the user's file
// as it was, and neither its temporary nor a partial copy under the copy's
// name.
TEST(KeptCopyOnExFatTest, ACopyThatFailsLeavesOnlyTheOriginal) {
  const test::ExFatFileSystem volume;
  if (volume.skipReason()) GTEST_SKIP() << *volume.skipReason();
  writeFile(volume / userFile, userBytes);
  {
    const test::FilesCannotGrow full;
    test::thrownBy<std::filesystem::filesystem_error>([&] { keepWithoutTrash(volume.root()); });
  }
  EXPECT_EQ(folderTree(volume.root()), (Files{{userFile, userBytes}}));
}

} // namespace
} // namespace velmora
