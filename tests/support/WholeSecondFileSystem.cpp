/*
 * Builds a 64 MiB ext4 image and mounts it through a loop device, marking it mounted only once
 * each step has succeeded.
 */
#include "support/WholeSecondFileSystem.h"

#include <unistd.h>

#include <chrono>
#include <thread>

namespace velmora::test {

WholeSecondFileSystem::WholeSecondFileSystem() {
  if (::geteuid() != 0) {
    refuse("mounting a whole-second file system needs root");
    return;
  }
  if (!run("truncate -s 64M " + shellQuoted(image())) ||
      !run("mkfs.ext4 -q -I 128 -F " + shellQuoted(image()))) {
    refuse("cannot make an ext4 image with 128-byte inodes (truncate, mkfs.ext4)");
    return;
  }
  if (!run("mount -o loop " + shellQuoted(image()) + " " + shellQuoted(mountPoint()))) {
    refuse("the machine refuses to mount a loop device");
    return;
  }
  markMounted();
}

void waitForNextSecond() {
  const auto now = std::chrono::system_clock::now();
  // At 10.3 s this sleeps until 11.02 s; the extra 20 ms lands the wake-up just past the boundary.
  std::this_thread::sleep_until(std::chrono::ceil<std::chrono::seconds>(now) + std::chrono::milliseconds(20));
}

} // namespace velmora::test
