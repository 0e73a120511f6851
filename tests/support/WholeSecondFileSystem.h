#pragma once

#include "support/ImageMount.h"

namespace velmora::test {

// A file system that keeps whole seconds (ext4 with 128-byte inodes), made
// on a loop-mounted image for the cases of coarse clocks.
class WholeSecondFileSystem : public ImageMount {
public:
  WholeSecondFileSystem();
};

// Waits for the start of the next second of the clock, so that what follows
// at once falls within one second.
void waitForNextSecond();

} // namespace velmora::test
