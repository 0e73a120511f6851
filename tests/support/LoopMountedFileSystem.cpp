/*
 * Builds an image file, makes a file system on it and mounts it; a step that fails calls refuse()
 * and returns, so markMounted() is reached only after a successful mount.
 */
#include "support/LoopMountedFileSystem.h"

#include <unistd.h>

namespace velmora::test {

LoopMountedFileSystem::LoopMountedFileSystem(const Kind& kind) {
  const std::string name(kind.name);
  if (::geteuid() != 0) {
    refuse("mounting " + name + " needs root");
    return;
  }
  if (!run("truncate -s " + std::string(kind.size) + " " + shellQuoted(image())) ||
      !run(std::string(kind.make) + " " + shellQuoted(image()))) {
    refuse("cannot make " + name + " (" + std::string(kind.make) + ")");
    return;
  }
  // Kept as a member so that remount() repeats exactly this mount.
  mountCommand_ = "mount " + std::string(kind.mountOptions) + " -o loop " + shellQuoted(image()) + " " +
                  shellQuoted(root());
  if (!run(mountCommand_)) {
    refuse("the machine refuses to mount " + name);
    return;
  }
  markMounted();
}

bool LoopMountedFileSystem::remount() {
  unmount();
  if (!run(mountCommand_)) return false;
  markMounted();
  return true;
}

} // namespace velmora::test
