/*
 * Checks that a recording folder's files are reached through a handle on the parent folder that is
 * shared between siblings, with the whole path as the fallback. A location is a base and a path,
 * to be used together in calls such as openat; the base AT_FDCWD marks the fallback. The files
 * differ in size, so reading a size through a location proves that it leads to the right one.
 */
#include "core/archive/RecordingFolderLookup.h"
#include "core/foundation/FileStatus.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <string>

namespace velmora {
namespace {

using test::TempDir;
using test::writeFile;

// The size of the file a location names, or -1 where there is none.
std::int64_t sizeAt(const RecordingFolderLookup::Location& file) {
  // The path means something just together with its base. An empty file gives 0, which is why a
  // missing one gives -1.
  const auto status = FileStatus::at(file.base, file.path.c_str());
  return status.exists ? static_cast<std::int64_t>(status.size) : -1;
}

TEST(RecordingFolderLookupTest, FindsEachFolderFileFromItsParentOrByTheWholePath) {
  TempDir dir;
  writeFile(dir / "2024/01/a/audio.ogg", "1");
  writeFile(dir / "2024/01/b/audio.ogg", "22");
  writeFile(dir / "2024/02/c/audio.ogg", "333");
  RecordingFolderLookup lookup;

  const auto a = lookup.locate(dir / "2024/01/a", "audio.ogg");
  const auto b = lookup.locate(dir / "2024/01/b", "audio.ogg");
  const auto c = lookup.locate(dir / "2024/02/c", "audio.ogg");
  // Locating does not look for the file: a missing name still gets a location, and the absence
  // shows when it is used.
  const auto again = lookup.locate(dir / "2024/01/a", "missing");
  EXPECT_EQ(a.path, "a/audio.ogg");
  EXPECT_NE(a.base, AT_FDCWD);
  EXPECT_EQ(b.base, a.base);
  EXPECT_NE(c.base, a.base);
  EXPECT_EQ(again.base, a.base);
  EXPECT_EQ(sizeAt(a), 1);
  EXPECT_EQ(sizeAt(b), 2);
  EXPECT_EQ(sizeAt(c), 3);
  EXPECT_EQ(sizeAt(again), -1);
  // Without a file name the location is the folder itself, relative to the same parent handle, and
  // can be opened from there.
  const auto folder = lookup.locate(dir / "2024/01/b");
  EXPECT_EQ(folder.base, a.base);
  EXPECT_EQ(folder.path, "b");
  const FileDescriptor opened(::openat(folder.base, folder.path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  EXPECT_EQ(FileStatus::at(opened.get(), "audio.ogg").size, 2u);

  struct Case {
    const char* name;
    std::filesystem::path folder;
    std::string path;
  };
  const std::string root = dir.path().native();
  // The path is the folder, a slash and the name, so a final slash gives two in a row; the size
  // check below shows that it still leads to the file. An empty folder adds no slash, which would
  // have made the path absolute.
  const Case whole[] = {
      {"a parent that is missing", dir / "2023/12/d", root + "/2023/12/d/audio.ogg"},
      {"a final slash", dir / "2024/01/a/", root + "/2024/01/a//audio.ogg"},
      {"a folder without a parent", "a", "a/audio.ogg"},
      {"no folder", "", "audio.ogg"},
  };
  for (const auto& c : whole) {
    SCOPED_TRACE(c.name);
    const auto file = lookup.locate(c.folder, "audio.ogg");
    EXPECT_EQ(file.base, AT_FDCWD);
    EXPECT_EQ(file.path, c.path);
  }
  EXPECT_EQ(sizeAt(lookup.locate(dir / "2024/01/a/", "audio.ogg")), 1);
}

TEST(RecordingFolderLookupTest, BeyondTheHeldParentsTheWholePathIsUsed) {
  TempDir dir;
  // Makes one parent more than the lookup holds, with files of i + 1 bytes.
  for (std::size_t i = 0; i <= RecordingFolderLookup::heldParents; ++i)
    writeFile(dir / std::to_string(i) / "rec" / "audio.ogg", std::string(i + 1, 'x'));
  RecordingFolderLookup lookup;
  for (std::size_t i = 0; i <= RecordingFolderLookup::heldParents; ++i) {
    SCOPED_TRACE(i);
    const auto file = lookup.locate(dir / std::to_string(i) / "rec", "audio.ogg");
    // Compares two truth values: the fallback must be used for the last parent and for none before
    // it.
    EXPECT_EQ(file.base == AT_FDCWD, i == RecordingFolderLookup::heldParents);
    EXPECT_EQ(sizeAt(file), static_cast<std::int64_t>(i + 1));
  }
  // Those held are still found from their handles.
  EXPECT_NE(lookup.locate(dir / "0" / "rec", "audio.ogg").base, AT_FDCWD);
}

} // namespace
} // namespace velmora
