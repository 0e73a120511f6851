#include "support/WholeSecondFileSystem.h"

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <thread>

namespace velmora::test {

namespace {

bool run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

std::string quoted(const std::filesystem::path& path) { return "'" + path.string() + "'"; }

} // namespace

WholeSecondFileSystem::WholeSecondFileSystem() {
  if (::geteuid() != 0) {
    skipReason_ = "mounting a whole-second file system needs root";
    return;
  }
  const auto image = folder_ / "image";
  std::filesystem::create_directories(mountPoint());
  if (!run("truncate -s 64M " + quoted(image)) || !run("mkfs.ext4 -q -I 128 -F " + quoted(image))) {
    skipReason_ = "cannot make an ext4 image with 128-byte inodes (truncate, mkfs.ext4)";
    return;
  }
  if (!run("mount -o loop " + quoted(image) + " " + quoted(mountPoint()))) {
    skipReason_ = "the machine refuses to mount a loop device";
    return;
  }
  mounted_ = true;
}

WholeSecondFileSystem::~WholeSecondFileSystem() {
  // Lazily when something still holds it, so that the image can go.
  if (mounted_ && !run("umount " + quoted(mountPoint()))) run("umount -l " + quoted(mountPoint()));
}

void waitForNextSecond() {
  const auto now = std::chrono::system_clock::now();
  std::this_thread::sleep_until(std::chrono::ceil<std::chrono::seconds>(now) + std::chrono::milliseconds(20));
}

} // namespace velmora::test
