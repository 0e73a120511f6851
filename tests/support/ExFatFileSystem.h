#pragma once

#include "support/LoopMountedFileSystem.h"

namespace velmora::test {

// A small exFAT volume, as on a memory card or a disk shared with Windows
// and macOS, mounted through FUSE (exfatprogs and exfat-fuse). It refuses
// names holding " * < > ? \ |, answering ENOENT where the kernel's driver
// answers EINVAL.
class ExFatFileSystem : public LoopMountedFileSystem {
public:
  // Of `size`, as `truncate` takes it.
  explicit ExFatFileSystem(std::string_view size = "64M")
      : LoopMountedFileSystem({"an exFAT volume", "mkfs.exfat", "-t exfat-fuse", size}) {}
};

} // namespace velmora::test
