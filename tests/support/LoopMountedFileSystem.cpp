#include "support/LoopMountedFileSystem.h"

#include <unistd.h>

#include <cstdlib>

namespace velmora::test {

namespace {

bool run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

std::string quoted(const std::filesystem::path& path) { return "'" + path.string() + "'"; }

} // namespace

LoopMountedFileSystem::LoopMountedFileSystem(const Kind& kind) {
  const std::string name(kind.name);
  if (::geteuid() != 0) {
    skipReason_ = "mounting " + name + " needs root";
    return;
  }
  const auto image = folder_ / "image";
  std::filesystem::create_directories(root());
  if (!run("truncate -s 64M " + quoted(image)) || !run(std::string(kind.make) + " " + quoted(image))) {
    skipReason_ = "cannot make " + name + " (" + std::string(kind.make) + ")";
    return;
  }
  if (!run("mount " + std::string(kind.mountOptions) + " -o loop " + quoted(image) + " " + quoted(root()))) {
    skipReason_ = "the machine refuses to mount " + name;
    return;
  }
  mounted_ = true;
}

LoopMountedFileSystem::~LoopMountedFileSystem() {
  // Lazily when something still holds it, so that the image can go.
  if (mounted_ && !run("umount " + quoted(root()))) run("umount -l " + quoted(root()));
}

} // namespace velmora::test
