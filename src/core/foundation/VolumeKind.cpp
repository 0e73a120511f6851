#include "core/foundation/VolumeKind.h"

#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/vfs.h>

#include <algorithm>
#include <array>

namespace velmora {

namespace {

// statfs's f_type of the file systems told apart here.
constexpr long msdosFileSystem = 0x4d44;
constexpr long exfatFileSystem = 0x2011bab0;
constexpr long fuseFileSystem = 0x65735546;
// File systems of a disk here, driven by the kernel: ext2 to ext4, XFS,
// Btrfs, F2FS, tmpfs, NTFS of the kernel's two drivers.
constexpr std::array<long, 7> localFileSystems{0xef53,     0x58465342, 0x9123683e, 0xf2f52010,
                                               0x01021994, 0x5346544e, 0x7366746e};

} // namespace

VolumeKind VolumeKind::at(const std::filesystem::path& path) {
  struct statfs fileSystem {};
  struct stat status {};
  if (::statfs(path.c_str(), &fileSystem) != 0 || ::stat(path.c_str(), &status) != 0) return {0, 0};
  return {static_cast<long>(fileSystem.f_type), status.st_dev};
}

VolumeKind::VolumeKind(long fileSystemType, dev_t device)
    : fileSystemType_(fileSystemType), device_(device) {}

bool VolumeKind::keepsFileNumbers() const {
  return fileSystemType_ != msdosFileSystem && fileSystemType_ != exfatFileSystem &&
         fileSystemType_ != fuseFileSystem;
}

bool VolumeKind::stampedByThisKernel() const {
  return countsTwoSeconds() || std::ranges::find(localFileSystems, fileSystemType_) != localFileSystems.end();
}

// FUSE's own device numbers have no major; a volume of a block device bears
// that device's.
bool VolumeKind::stampedByADaemonHere() const {
  return fileSystemType_ == fuseFileSystem && major(device_) != 0;
}

bool VolumeKind::countsTwoSeconds() const {
  return fileSystemType_ == msdosFileSystem || fileSystemType_ == exfatFileSystem;
}

} // namespace velmora
