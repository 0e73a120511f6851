/*
 * Checks that a folder watch counts the changes made in its folders and nothing else. The tests
 * set the watch, take changes() as a baseline, act on the file system and compare the count again.
 * watching() tells whether the watch still stands: it turns false when a watched folder is renamed
 * or removed, or when a call to watch fails. A successful call replaces the folders of the one
 * before.
 */
#include "core/foundation/FolderWatch.h"
#include "core/foundation/FileContents.h"

#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/time.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <functional>

namespace velmora {
namespace {

using test::TempDir;
using test::writeFile;
namespace fs = std::filesystem;

// One way to disturb a watched folder, with the name shown when its case fails. The function gets
// the folder's path and may also work in its parent, as the renames do.
struct Change {
  const char* what;
  std::function<void(const fs::path& folder)> make;
  // The change takes the folder away from the watch.
  bool endsTheWatch = false;
};

const Change changes[] = {
    {"a file written in place",
     [](const fs::path& folder) { std::ofstream(folder / "transcript.md", std::ios::app) << "more"; }},
    {"a file's times set",
     [](const fs::path& folder) {
       const timeval times[2] = {{1'700'000'000, 0}, {1'700'000'000, 0}};
       // ASSERT_EQ leaves only this lambda on failure, which works because the lambda returns
       // nothing.
       ASSERT_EQ(::utimes((folder / "transcript.md").c_str(), times), 0);
     }},
    {"a file made", [](const fs::path& folder) { writeFile(folder / "summary.md", "## Summary\n"); }},
    {"a file removed", [](const fs::path& folder) { fs::remove(folder / "transcript.md"); }},
    {"a file replaced by a rename",
     [](const fs::path& folder) {
       // Staged beside the folder, not in it, so that the rename is the only thing the watch can
       // see.
       writeFile(folder.parent_path() / "staged", "# New\n");
       fs::rename(folder.parent_path() / "staged", folder / "transcript.md");
     }},
    {"the folder renamed",
     [](const fs::path& folder) { fs::rename(folder, folder.parent_path() / "renamed"); }, true},
    {"the folder removed", [](const fs::path& folder) { fs::remove_all(folder); }, true},
};

TEST(FolderWatchTest, EveryChangeInAWatchedFolderIsSeen) {
  for (const auto& change : changes) {
    SCOPED_TRACE(change.what);
    // A fresh tree and watch for each case, since some of the changes take the folder away.
    TempDir dir;
    const auto folder = dir / "2025/03/one";
    const auto other = dir / "2025/03/other";
    writeFile(folder / "transcript.md", "# T\n");
    writeFile(other / "transcript.md", "# T\n");
    FolderWatch watch;
    // The result is an error code, so false means success. The changed folder is listed second, so
    // a watch that served only the first would be caught.
    ASSERT_FALSE(watch.watch({other, folder}));
    const auto before = watch.changes();
    change.make(folder);
    // Only growth is checked, not its amount, since one change can raise several events.
    EXPECT_GT(watch.changes(), before);
    EXPECT_EQ(watch.watching(), !change.endsTheWatch);
  }
}

TEST(FolderWatchTest, ReadingAndLookingAreNoChange) {
  TempDir dir;
  writeFile(dir / "one/transcript.md", "# T\n");
  FolderWatch watch;
  ASSERT_FALSE(watch.watch({dir / "one"}));
  const auto before = watch.changes();
  // The bytes, the status and the listing are looked at in turn. If these counted, a program
  // reading its watched folders would set off its own watch.
  EXPECT_EQ(readFileContents(dir / "one/transcript.md", 1024), "# T\n");
  EXPECT_TRUE(fs::is_regular_file(dir / "one/transcript.md"));
  EXPECT_EQ(fs::directory_iterator(dir / "one")->path().filename(), "transcript.md");
  EXPECT_EQ(watch.changes(), before);
  EXPECT_TRUE(watch.watching());

  // Changes outside the watched folders are not its concern.
  writeFile(dir / "two/transcript.md", "# T\n");
  EXPECT_EQ(watch.changes(), before);
}

TEST(FolderWatchTest, AFolderThatCannotBeWatchedLeavesNoneWatched) {
  TempDir dir;
  fs::create_directories(dir / "one");
  writeFile(dir / "file", "not a folder");
  FolderWatch watch;
  ASSERT_FALSE(watch.watch({dir / "one"}));
  // The good folder comes first, so the failure at the second must also undo what was already set
  // up, along with the earlier watch.
  EXPECT_EQ(watch.watch({dir / "one", dir / "missing"}).value(), ENOENT);
  EXPECT_FALSE(watch.watching());
  EXPECT_EQ(watch.watch({dir / "file"}).value(), ENOTDIR);
  EXPECT_FALSE(watch.watching());

  // More folders than a quarter of the user's watches: the user's other programs need theirs.
  std::size_t userLimit = 0;
  std::ifstream("/proc/sys/fs/inotify/max_user_watches") >> userLimit;
  ASSERT_GT(userLimit, 0u);
  // The same folder is repeated, so the limit goes by the entries given, not by distinct folders.
  // With 8192 watches allowed, 2049 entries are refused.
  EXPECT_EQ(watch.watch(std::vector<FolderPath>(userLimit / 4 + 1, dir / "one")).value(), ENOSPC);
  EXPECT_FALSE(watch.watching());

  // Another watch in place of the last: the last one's folders are let go.
  fs::create_directories(dir / "two");
  ASSERT_FALSE(watch.watch({dir / "one"}));
  ASSERT_FALSE(watch.watch({dir / "two"}));
  const auto before = watch.changes();
  // The replaced folder must stay silent; the write to the new one afterwards shows that the count
  // still moves.
  writeFile(dir / "one/changed", "x");
  EXPECT_EQ(watch.changes(), before);
  writeFile(dir / "two/changed", "x");
  EXPECT_GT(watch.changes(), before);
}

} // namespace
} // namespace velmora
