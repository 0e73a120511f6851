/*
 * Checks the status record taken of a file by path, by name under an open folder, or from a stat
 * already at hand. These ways must agree, and a name that leads nowhere gives a default record
 * rather than an error. Times are kept as seconds and nanoseconds, from which order and
 * milliseconds follow. Expectations depend on what the volume really stored, as some keep whole
 * seconds or clamp far times.
 */
#include "core/foundation/FileStatus.h"
#include "core/foundation/FileContents.h"
#include "core/foundation/FileDescriptor.h"

#include "support/TempDir.h"
#include "support/VolumeLimits.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>

#include <cstdint>
#include <limits>

namespace velmora {
namespace {

using test::TempDir;
using test::writeFile;

TEST(FileStatusTest, TellsMissingFilesFoldersAndRegularFilesApart) {
  TempDir dir;
  if (!test::volumeHoldsLinks(dir.path())) GTEST_SKIP() << "the volume holds no links";
  writeFile(dir / "five.txt", "12345");
  // Access and modification time, in seconds and microseconds: 987'654 microseconds are
  // 987'654'000 nanoseconds, and in milliseconds they are cut to 987, not rounded up to 988.
  const timeval times[2] = {{1'700'000'000, 987'654}, {1'700'000'000, 987'654}};
  ASSERT_EQ(::utimes((dir / "five.txt").c_str(), times), 0);
  std::filesystem::create_directories(dir / "folder");
  std::filesystem::create_symlink("five.txt", dir / "link");
  std::filesystem::create_symlink("nowhere", dir / "dangling");

  // A volume of whole seconds keeps the second alone.
  struct stat stored {};
  ASSERT_EQ(::stat((dir / "five.txt").c_str(), &stored), 0);
  // The fraction set above is not zero, so a zero here means that the volume dropped it.
  const bool keepsFractions = stored.st_mtim.tv_nsec != 0;

  const auto five = FileStatus::at(dir / "five.txt");
  EXPECT_EQ(five, (FileStatus{true, true, 5, 1'700'000'000, keepsFractions ? 987'654'000 : 0}));
  EXPECT_EQ(five.modifiedMs(), keepsFractions ? 1'700'000'000'987 : 1'700'000'000'000);
  EXPECT_EQ(FileStatus::at(dir / "link"), five) << "links are followed";
  EXPECT_EQ(FileStatus::at(dir / "missing"), FileStatus{});
  // Following the link ends at nothing, so it reads just like a missing file.
  EXPECT_EQ(FileStatus::at(dir / "dangling"), FileStatus{});
  const auto folder = FileStatus::at(dir / "folder");
  EXPECT_TRUE(folder.exists);
  EXPECT_FALSE(folder.regular);

  // O_PATH gives a handle that can serve as the base for relative names without opening the folder
  // for reading.
  const FileDescriptor opened(::open(dir.path().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  EXPECT_EQ(FileStatus::at(opened.get(), "five.txt"), five);
  EXPECT_EQ(FileStatus::at(opened.get(), "missing"), FileStatus{});
}

TEST(FileStatusTest, OrdersModificationTimesToTheNanosecond) {
  const FileStatus earlier{true, true, 0, 10, 500};
  const FileStatus later{true, true, 0, 10, 501};
  // Its nanoseconds are lower than those of the time before it, 0 against 501, so comparing them
  // ahead of the seconds would give the wrong order.
  const FileStatus nextSecond{true, true, 0, 11, 0};
  EXPECT_TRUE(later.modifiedAfter(earlier));
  EXPECT_TRUE(nextSecond.modifiedAfter(later));
  EXPECT_FALSE(earlier.modifiedAfter(earlier));
  EXPECT_FALSE(earlier.modifiedAfter(nextSecond));
}

// A file system of 64-bit seconds (tmpfs) holds a time whose milliseconds
// pass 64 bits: it is held at the end rather than wrapped around.
TEST(FileStatusTest, AModificationTimeBeyondSixtyFourBitsOfMillisecondsIsHeldAtTheEnd) {
  if (!std::filesystem::is_directory("/dev/shm")) GTEST_SKIP() << "no tmpfs at /dev/shm";
  TempDir dir("/dev/shm");
  writeFile(dir / "far.txt", "x");
  // UTIME_OMIT leaves the access time alone. The seconds times 1000 make 9.3e18, just above the
  // 64-bit maximum of about 9.22e18.
  const timespec times[2] = {{0, UTIME_OMIT}, {9'300'000'000'000'000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, (dir / "far.txt").c_str(), times, 0), 0);
  const auto status = FileStatus::at(dir / "far.txt");
  if (status.modifiedSeconds != 9'300'000'000'000'000) GTEST_SKIP() << "the file system clamps the time";
  EXPECT_EQ(status.modifiedMs(), std::numeric_limits<std::int64_t>::max());
}

TEST(FileStatusTest, AReadGivesTheStatusOfTheFileItRead) {
  TempDir dir;
  writeFile(dir / "state.json", "{}");
  // Filled in by the read itself, and compared below with a separate look at the path.
  struct stat status {};
  EXPECT_EQ(readFileContents(dir / "state.json", 100, status), "{}");
  EXPECT_EQ(FileStatus::of(status), FileStatus::at(dir / "state.json"));
}

} // namespace
} // namespace velmora
