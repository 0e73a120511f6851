#pragma once

#include <sys/types.h>

#include <filesystem>

namespace velmora {

// What a file system keeps of its files from one mount to the next, and
// whose clock stamps them, told by its type (statfs's f_type) and device.
class VolumeKind {
public:
  // Of the file system holding `path` (links followed). One that cannot be
  // examined counts as keeping everything and as stamped by a clock of its
  // own, so that nothing is trusted on less than it shows.
  static VolumeKind at(const std::filesystem::path& path);
  VolumeKind(long fileSystemType, dev_t device);

  // Whether a file keeps its inode number and its change time from one mount
  // to the next. FAT and exFAT keep neither (their drivers number files
  // afresh at each mount, and the volume holds no change time), nor do FUSE
  // volumes, whose daemons number files as they meet them: there, size and
  // modification time are all that tell one version of a file from another.
  bool keepsFileNumbers() const;
  // Whether this machine's kernel stamps the files by its own clock: a file
  // system of a disk here that the kernel drives (FAT, exFAT, ext4, NTFS...).
  bool stampedByThisKernel() const;
  // Whether a FUSE daemon of a block device here stamps them (FUSE's exFAT
  // and NTFS), by a clock that need not be the kernel's.
  bool stampedByADaemonHere() const;
  // Whether its timestamps count two seconds (the FAT family).
  bool countsTwoSeconds() const;

private:
  long fileSystemType_;
  dev_t device_;
};

} // namespace velmora
