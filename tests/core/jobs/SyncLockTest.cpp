/*
 * Checks the file lock that keeps two syncs apart: how it is taken, who is refused, what frees it
 * and which errors come out when its folder or file cannot be made. The helper isHeldElsewhere
 * probes by trying to take the lock itself, so it notices a holder in this process as well as in
 * another. Two tests use real processes to show that the lock goes when its holder ends.
 */
#include "core/jobs/SyncLock.h"

#include "JobsTestSupport.h"
#include "core/foundation/AppError.h"
#include "core/foundation/ContextError.h"
#include "core/foundation/FileSystemError.h"
#include "support/VolumeLimits.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>

#include <filesystem>
#include <stdexcept>

extern char** environ;

namespace velmora {
namespace {

using test::TempDir;

mode_t modeOf(const std::filesystem::path& path) {
  struct stat info {};
  EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
  // The mask drops the file type bits, so a folder compares as 0700 and not as 040700.
  return info.st_mode & 07777;
}

// Listing the folder opens a descriptor of its own, which adds the same one to every count and so
// does not disturb a comparison.
std::size_t openDescriptors() {
  return static_cast<std::size_t>(std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                                                std::filesystem::directory_iterator()));
}

// On success the returned lock is dropped at the end of the statement, so the probe leaves the
// path free. A refusal gives true; an exception of another type passes on to the test.
bool isHeldElsewhere(const std::filesystem::path& path) {
  try {
    SyncLock::acquire(path);
    return false;
  } catch (const AppError& error) {
    EXPECT_EQ(error.kind(), AppError::Case::locked);
    EXPECT_EQ(error.description(), "another sync is already running");
    EXPECT_EQ(error.outcome(), Outcome::locked);
    return true;
  }
}

TEST(SyncLockTest, CreatesTheFolderAndAnEmptyFile) {
  TempDir dir;
  const auto path = dir / "a/b/sync.lock";
  // The umask affects the mode of a new file, so it is fixed while the lock is created and then
  // put back.
  const mode_t mask = ::umask(022);
  {
    auto lock = SyncLock::acquire(path);
    EXPECT_GE(lock.fd(), 0);
  }
  ::umask(mask);
  EXPECT_EQ(std::filesystem::file_size(path), 0u);
  EXPECT_TRUE(std::filesystem::exists(path)) << "the file stays after the lock goes";
  if (!test::volumeKeepsModes(dir.path())) GTEST_SKIP() << "the volume keeps no modes";
  EXPECT_EQ(modeOf(dir / "a/b"), 0700u);
  EXPECT_EQ(modeOf(path), 0644u);
}

TEST(SyncLockTest, ASecondHolderIsRefusedAndLeavesNoDescriptorOpen) {
  TempDir dir;
  const auto path = dir / "sync.lock";
  auto first = SyncLock::acquire(path);
  const auto before = openDescriptors();
  EXPECT_TRUE(isHeldElsewhere(path));
  EXPECT_EQ(openDescriptors(), before);
}

TEST(SyncLockTest, ReleaseOrDropFreesTheLock) {
  TempDir dir;
  const auto path = dir / "sync.lock";
  auto first = SyncLock::acquire(path);
  // first stays in scope, so only release() can have freed the lock; otherwise the next acquire
  // would throw.
  first.release();
  { auto second = SyncLock::acquire(path); }

  // third outlives moved, so the probe below also shows that a lock moved from holds nothing any
  // more.
  auto third = SyncLock::acquire(path);
  { auto moved = std::move(third); }
  EXPECT_FALSE(isHeldElsewhere(path)) << "dropping the lock it was moved into frees it";
}

TEST(SyncLockTest, WithLockHoldsTheLockOnlyWhileItsBodyRuns) {
  TempDir dir;
  const auto path = dir / "sync.lock";
  // The probe inside the body is refused and returns true, which withLock hands back as its own
  // result.
  EXPECT_EQ(SyncLock::withLock(path, [&] { return isHeldElsewhere(path); }), true);
  EXPECT_FALSE(isHeldElsewhere(path)) << "freed after the body returned";

  EXPECT_THROW(SyncLock::withLock(path, []() -> int { throw std::runtime_error("body failed"); }),
               std::runtime_error);
  EXPECT_FALSE(isHeldElsewhere(path)) << "freed after the body threw";

  auto held = SyncLock::acquire(path);
  bool ran = false;
  EXPECT_THROW(SyncLock::withLock(path, [&] { ran = true; }), AppError);
  EXPECT_FALSE(ran) << "the body never runs without the lock";
}

TEST(SyncLockTest, ExistingFolderIsNarrowedAndExistingFileLeftAsItIs) {
  TempDir dir;
  if (!test::volumeKeepsModes(dir.path())) GTEST_SKIP() << "the volume keeps no modes";
  const auto folder = dir / "support";
  std::filesystem::create_directory(folder);
  ::chmod(folder.c_str(), 0755);
  // Text and the mode 0600 set the file apart from a newly made one, so truncating it or changing
  // its mode would show.
  test::writeFile(folder / "sync.lock", "left by someone");
  ::chmod((folder / "sync.lock").c_str(), 0600);

  auto lock = SyncLock::acquire(folder / "sync.lock");
  EXPECT_EQ(modeOf(folder), 0700u);
  EXPECT_EQ(modeOf(folder / "sync.lock"), 0600u);
  EXPECT_EQ(test::readFile(folder / "sync.lock"), "left by someone");
}

TEST(SyncLockTest, FolderThatCannotBeMadeIsAFileSystemError) {
  TempDir dir;
  // A plain file in the middle of the path makes mkdir fail with ENOTDIR, the code read back from
  // the wrapped error below.
  test::writeFile(dir / "plain", "");
  try {
    SyncLock::acquire(dir / "plain/support/sync.lock");
    FAIL() << "acquired under a plain file";
  } catch (const ContextError& error) {
    EXPECT_EQ(error.context(), "cannot create the application folder");
    EXPECT_EQ(error.description().rfind("cannot create the application folder: mkdir failed: ", 0), 0u)
        << error.description();
    EXPECT_EQ(posixCode(std::make_exception_ptr(error)), ENOTDIR);
  }
}

TEST(SyncLockTest, LockFileThatCannotBeOpenedIsAFileSystemError) {
  TempDir dir;
  // The folder sits at the lock's own path, so its parent is usable and it is the open that fails,
  // with EISDIR.
  std::filesystem::create_directories(dir / "sync.lock");
  try {
    SyncLock::acquire(dir / "sync.lock");
    FAIL() << "acquired a folder";
  } catch (const ContextError& error) {
    EXPECT_EQ(error.description(),
              "cannot open the lock file: open failed: " + std::string(strerror(EISDIR)));
  }
}

TEST(SyncLockTest, AnotherProcessHoldingTheLockRefusesUntilItEnds) {
  TempDir dir;
  const auto path = dir / "sync.lock";
  {
    test::LockHolderProcess holder(path);
    ASSERT_TRUE(holder.holds());
    EXPECT_TRUE(isHeldElsewhere(path));
  }
  EXPECT_FALSE(isHeldElsewhere(path));
}

TEST(SyncLockTest, AProcessStartedByTheHolderDoesNotKeepTheLockAfterTheHolderDies) {
  TempDir dir;
  const auto path = dir / "sync.lock";
  int spawned[2];
  // The pipe brings back the pid of the sleeping process, which the test did not start itself and
  // needs for the kill at the end.
  ASSERT_EQ(::pipe(spawned), 0);
  const pid_t holder = ::fork();
  if (holder == 0) {
    // Takes the lock, starts a long-lived child and dies without unlocking.
    auto lock = SyncLock::acquire(path);
    pid_t child = -1;
    const char* argv[] = {"sleep", "30", nullptr};
    ::posix_spawnp(&child, "sleep", nullptr, nullptr, const_cast<char**>(argv), environ);
    (void)!::write(spawned[1], &child, sizeof child);
    ::_exit(0);
  }
  ::close(spawned[1]);
  pid_t child = -1;
  // The pid arrives once the sleeper has been spawned; the waitpid after it makes sure the holder
  // is gone before the lock is probed.
  ASSERT_EQ(::read(spawned[0], &child, sizeof child), static_cast<ssize_t>(sizeof child));
  ::close(spawned[0]);
  ::waitpid(holder, nullptr, 0);
  // A failed spawn leaves -1, and the test must end here then: kill with -1 signals every process
  // the user may reach.
  ASSERT_GT(child, 0);

  // The child outlives the holder; had it inherited the descriptor, it would hold the lock now.
  EXPECT_FALSE(isHeldElsewhere(path));
  ::kill(child, SIGKILL);
}

} // namespace
} // namespace velmora
