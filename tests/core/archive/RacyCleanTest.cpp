#include "core/archive/RacyClean.h"

#include "support/QuietChange.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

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

} // namespace
} // namespace velmora
