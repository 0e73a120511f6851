#include "core/foundation/VolumeKind.h"

#include "support/ExFatFileSystem.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <sys/sysmacros.h>

namespace velmora {
namespace {

// What each kind of volume keeps from one mount to the next, and who stamps
// its files, by statfs's type and the device.
TEST(VolumeKindTest, TellsWhatEachVolumeKeepsAndWhoStampsItsFiles) {
  struct Case {
    const char* name;
    long type;
    dev_t device;
    bool keepsFileNumbers;
    bool stampedByThisKernel;
    bool stampedByADaemonHere;
    bool countsTwoSeconds;
  };
  const auto disk = makedev(8, 17);
  const auto anonymous = makedev(0, 52);
  const Case cases[] = {
      {"ext4", 0xef53, disk, true, true, false, false},
      {"tmpfs", 0x01021994, anonymous, true, true, false, false},
      {"FAT", 0x4d44, disk, false, true, false, true},
      {"exFAT of the kernel", 0x2011bab0, disk, false, true, false, true},
      {"NTFS of the kernel", 0x7366746e, disk, true, true, false, false},
      {"FUSE of a block device (exFAT, NTFS)", 0x65735546, disk, false, false, true, false},
      {"FUSE of no device (sshfs)", 0x65735546, anonymous, false, false, false, false},
      {"NFS", 0x6969, anonymous, true, false, false, false},
      {"not examined", 0, 0, true, false, false, false},
  };
  for (const auto& c : cases) {
    const VolumeKind volume(c.type, c.device);
    EXPECT_EQ(volume.keepsFileNumbers(), c.keepsFileNumbers) << c.name;
    EXPECT_EQ(volume.stampedByThisKernel(), c.stampedByThisKernel) << c.name;
    EXPECT_EQ(volume.stampedByADaemonHere(), c.stampedByADaemonHere) << c.name;
    EXPECT_EQ(volume.countsTwoSeconds(), c.countsTwoSeconds) << c.name;
  }
}

TEST(VolumeKindTest, AMountedExFatVolumeIsKnownForWhatItIs) {
  test::ExFatFileSystem volume;
  if (volume.skipReason()) GTEST_SKIP() << *volume.skipReason();
  const auto exFat = VolumeKind::at(volume.root());
  EXPECT_FALSE(exFat.keepsFileNumbers());
  EXPECT_TRUE(exFat.stampedByADaemonHere());
  // What cannot be examined is trusted on nothing less than it shows.
  const auto missing = VolumeKind::at(volume / "missing");
  EXPECT_TRUE(missing.keepsFileNumbers());
  EXPECT_FALSE(missing.stampedByThisKernel() || missing.stampedByADaemonHere());
}

} // namespace
} // namespace velmora
