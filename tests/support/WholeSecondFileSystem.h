#pragma once

#include "support/LoopMountedFileSystem.h"

namespace velmora::test {

// A file system that keeps whole seconds (ext4 with 128-byte inodes), made
// on a loop-mounted image for the cases of coarse clocks.
class WholeSecondFileSystem : public LoopMountedFileSystem {
public:
  WholeSecondFileSystem()
      : LoopMountedFileSystem({"a whole-second file system", "mkfs.ext4 -q -I 128 -F", ""}) {}
};

// Waits for the start of the next second of the clock, so that what follows
// at once falls within one second.
void waitForNextSecond();

} // namespace velmora::test
