#include "core/archive/RacyClean.h"

#include "support/QuietChange.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdint>

#include <string>
#include <vector>

namespace velmora {
namespace {

constexpr long ext4 = 0xef53;
constexpr long vfat = 0x4d44;

// Stamps stand for the bytes only when both times are older than the moment
// by more than the step of the clock that made them: a tenth of a second
// for fine stamps, a second for whole ones, two on FAT.
TEST(RacyCleanTest, StampsAreTrustedOnlyWhenOlderThanTheMomentByMoreThanTheStep) {
  const timespec moment{1000, 500'000'000};
  struct Case {
    const char* what;
    timespec modified;
    timespec changed;
    long fileSystem;
    bool trusted;
  };
  const std::vector<Case> cases{
      {"fine, long before", {990, 1}, {990, 1}, ext4, true},
      {"fine, 150 ms before", {1000, 350'000'000}, {1000, 350'000'000}, ext4, true},
      {"fine, 50 ms before", {1000, 450'000'000}, {1000, 450'000'000}, ext4, false},
      {"fine, at the moment", {1000, 500'000'000}, {1000, 500'000'000}, ext4, false},
      {"fine, after the moment", {1001, 1}, {1001, 1}, ext4, false},
      {"modification set back, change just now", {900, 1}, {1000, 450'000'000}, ext4, false},
      {"whole seconds, in the moment's second", {1000, 0}, {1000, 0}, ext4, false},
      {"whole seconds, the second before", {999, 0}, {999, 0}, ext4, true},
      {"whole seconds on FAT, the second before", {999, 0}, {999, 0}, vfat, false},
      {"whole seconds on FAT, two seconds before", {998, 0}, {998, 0}, vfat, true},
      {"a whole-second modification makes the change time coarse too",
       {999, 0},
       {999, 600'000'000},
       ext4,
       false},
      {"fine, 0.6 s before", {999, 900'000'000}, {999, 900'000'000}, ext4, true},
      {"a whole-second change time, 0.5 s before, counts as coarse",
       {999, 900'000'000},
       {1000, 0},
       ext4,
       false},
      {"dated 2300, beyond 64 bits of nanoseconds", {10'413'792'000, 0}, {990, 1}, ext4, false},
      {"changed in 2300", {990, 1}, {10'413'792'000, 1}, ext4, false},
      {"dated 1600, long before", {-11'676'096'000, 1}, {990, 1}, ext4, true},
      {"dated at the last second of 64 bits", {INT64_MAX, 999'999'999}, {990, 1}, ext4, false},
      {"dated at the first second of 64 bits", {INT64_MIN, 1}, {INT64_MIN, 1}, ext4, true},
  };
  for (const auto& c : cases) {
    const RacyClean rule(7, moment, c.fileSystem);
    EXPECT_EQ(rule.trusts(7, c.modified, c.changed), c.trusted) << c.what;
    // Never on another file system, whose clock is another.
    EXPECT_FALSE(rule.trusts(8, c.modified, c.changed)) << c.what;
  }
}

// The moment comes from the clock of the folder's own file system: a file
// written a moment ago is not trusted, one that has settled is.
TEST(RacyCleanTest, TheMomentIsReadFromTheFoldersFileSystem) {
  test::TempDir folder;
  test::writeFile(folder / "audio.ogg", "OggS");
  struct stat file {};
  ASSERT_EQ(::stat((folder / "audio.ogg").c_str(), &file), 0);
  const auto justWritten = RacyClean::now(folder.path());
  ASSERT_TRUE(justWritten);
  EXPECT_FALSE(justWritten->trusts(file));
  test::letChangesSettle();
  EXPECT_TRUE(RacyClean::now(folder.path())->trusts(file));
  // The moment leaves nothing behind in the folder.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.path()), {}), 1);
  EXPECT_FALSE(RacyClean::now(folder / "missing"));
}

// A moment whose own time lies at either end of what 64 bits of nanoseconds
// hold (a clock set far off) trusts nothing newer than itself.
TEST(RacyCleanTest, MomentsAtTheEndsOfTimeTrustNothingNewer) {
  const RacyClean first(7, {INT64_MIN, 0}, ext4);
  EXPECT_FALSE(first.trusts(7, {INT64_MIN, 0}, {INT64_MIN, 0}));
  EXPECT_FALSE(first.trusts(7, {990, 1}, {990, 1}));
  const RacyClean last(7, {INT64_MAX, 999'999'999}, ext4);
  EXPECT_TRUE(last.trusts(7, {990, 1}, {990, 1}));
  EXPECT_FALSE(last.trusts(7, {INT64_MAX, 999'999'999}, {990, 1}));
}

// A real file dated 2300 (as `touch -d` or an unpacked archive leaves it)
// is never older than the moment now.
TEST(RacyCleanTest, AFileDatedBeyondTheYear2262IsNotTrusted) {
  test::TempDir folder;
  const auto file = folder / "summary.md";
  test::writeFile(file, "later");
  const timespec times[2] = {{10'413'792'000, 0}, {10'413'792'000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
  test::letChangesSettle();
  struct stat status {};
  ASSERT_EQ(::stat(file.c_str(), &status), 0);
  if (status.st_mtim.tv_sec != 10'413'792'000) GTEST_SKIP() << "this file system cannot hold the year 2300";
  EXPECT_FALSE(RacyClean::now(folder.path())->trusts(status));
}

} // namespace
} // namespace velmora
