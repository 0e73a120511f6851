/*
 * Builds the mount in steps: an image file, exFAT on it, a loop device, then the FUSE daemon with
 * the clock library preloaded. A step that fails records a skip reason and returns, so the object
 * still exists and its destructor runs. Teardown goes in reverse, unmounting before the loop
 * device is detached.
 */
#include "support/LaggingFileSystem.h"

#include <unistd.h>

#include <cstdio>

namespace velmora::test {

namespace {

// The command's first line of output; empty when it fails.
std::string outputOf(const std::string& command) {
  std::FILE* pipe = ::popen((command + " 2>/dev/null").c_str(), "r");
  if (!pipe) return {};
  char line[256] = {};
  const bool read = std::fgets(line, sizeof line, pipe) != nullptr;
  const bool ended = ::pclose(pipe) == 0;
  // The line counts only if the command also exited with 0; "/dev/loop0\n" then comes out as
  // "/dev/loop0".
  std::string text = read && ended ? line : "";
  while (!text.empty() && text.back() == '\n') text.pop_back();
  return text;
}

} // namespace

LaggingFileSystem::LaggingFileSystem() {
  if (::geteuid() != 0) {
    refuse("mounting a file system needs root");
    return;
  }
  if (!run("truncate -s 64M " + shellQuoted(image())) || !run("mkfs.exfat " + shellQuoted(image()))) {
    refuse("cannot make an exFAT image (truncate, mkfs.exfat)");
    return;
  }
  loopDevice_ = outputOf("losetup -f --show " + shellQuoted(image()));
  if (loopDevice_.empty()) {
    refuse("the machine refuses to set up a loop device");
    return;
  }
  if (!run("CLOCK_LAG_SECONDS=" + std::to_string(lag.count()) +
           " LD_PRELOAD=" + shellQuoted(VELMORA_LAGGING_CLOCK) + " mount.exfat-fuse " +
           shellQuoted(loopDevice_) + " " + shellQuoted(root()))) {
    refuse("cannot mount exFAT through FUSE (mount.exfat-fuse)");
    return;
  }
  markMounted();
}

LaggingFileSystem::~LaggingFileSystem() {
  // The loop device is let go once nothing is mounted from it.
  unmount();
  // Also needed when the mount was refused after losetup had succeeded.
  if (!loopDevice_.empty()) run("losetup -d " + shellQuoted(loopDevice_));
}

} // namespace velmora::test
