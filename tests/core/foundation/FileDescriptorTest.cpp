/*
 * Checks that a descriptor has one owner, which closes it when destroyed, reset or assigned over,
 * and gives it up still open on release or move. The tests take both ends of a fresh pipe and ask
 * the system, not just the owner, whether a number is still open.
 */
#include "core/foundation/FileDescriptor.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <utility>

namespace velmora {
namespace {

// F_GETFD only reads the descriptor's flags, so asking changes nothing, and it fails for a number
// that is not open. A closed number can be given out again by a later open, so ask before opening
// anything else.
bool isOpenInProcess(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

// The two ends of a fresh pipe, each open and owned by nobody yet.
std::array<int, 2> twoDescriptors() {
  std::array<int, 2> fds{};
  EXPECT_EQ(::pipe2(fds.data(), O_CLOEXEC), 0);
  return fds;
}

TEST(FileDescriptorTest, ClosesWhatItHoldsWhenItGoes) {
  const auto [first, second] = twoDescriptors();
  {
    const FileDescriptor owner(first);
    EXPECT_TRUE(owner.isOpen());
    EXPECT_EQ(owner.get(), first);
  }
  EXPECT_FALSE(isOpenInProcess(first));
  ::close(second);

  const FileDescriptor failedOpen(-1);
  EXPECT_FALSE(failedOpen.isOpen());
  EXPECT_FALSE(FileDescriptor().isOpen());
}

TEST(FileDescriptorTest, ReleaseHandsTheDescriptorOverOpen) {
  const auto [first, second] = twoDescriptors();
  {
    FileDescriptor owner(first);
    // From here the test itself has to close the descriptor, since the owner's destructor finds
    // only -1.
    EXPECT_EQ(owner.release(), first);
    EXPECT_FALSE(owner.isOpen());
    EXPECT_EQ(owner.get(), -1);
  }
  EXPECT_TRUE(isOpenInProcess(first));
  ::close(first);
  ::close(second);
}

TEST(FileDescriptorTest, ResetClosesTheOldOneAndHoldsTheNewOne) {
  const auto [first, second] = twoDescriptors();
  FileDescriptor owner(first);
  owner.reset(second);
  EXPECT_FALSE(isOpenInProcess(first));
  EXPECT_TRUE(isOpenInProcess(second));
  EXPECT_EQ(owner.get(), second);

  owner.reset();
  EXPECT_FALSE(isOpenInProcess(second));
  EXPECT_FALSE(owner.isOpen());
}

TEST(FileDescriptorTest, MovesLeaveExactlyOneOwner) {
  const auto [first, second] = twoDescriptors();
  FileDescriptor source(first);
  FileDescriptor moved(std::move(source));
  EXPECT_FALSE(source.isOpen());
  EXPECT_EQ(moved.get(), first);

  // Assigning over an owner closes what it held before.
  FileDescriptor target(second);
  target = std::move(moved);
  EXPECT_FALSE(isOpenInProcess(second));
  EXPECT_FALSE(moved.isOpen());
  EXPECT_EQ(target.get(), first);

  // Moving an owner onto itself must neither close the descriptor nor lose it.
  FileDescriptor& same = target;
  target = std::move(same);
  EXPECT_TRUE(isOpenInProcess(first));
  EXPECT_EQ(target.get(), first);
}

} // namespace
} // namespace velmora
