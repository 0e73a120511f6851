#pragma once

#include "support/ImageMount.h"

#include <chrono>
#include <string>

namespace velmora::test {

// A file system whose clock lags the system's, as a file server's or a
// network mount's may: exFAT served by its FUSE daemon, whose wall clock
// runs `lag` behind, on a loop device. It keeps whole seconds, and setting
// a file's modification time sets its change time too.
class LaggingFileSystem : public ImageMount {
public:
  static constexpr std::chrono::seconds lag{60};

  LaggingFileSystem();
  ~LaggingFileSystem();
  LaggingFileSystem(const LaggingFileSystem&) = delete;
  LaggingFileSystem& operator=(const LaggingFileSystem&) = delete;

private:
  std::string loopDevice_;
};

} // namespace velmora::test
