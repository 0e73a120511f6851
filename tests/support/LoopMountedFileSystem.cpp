#include "support/LoopMountedFileSystem.h"

#include <unistd.h>

namespace velmora::test {

LoopMountedFileSystem::LoopMountedFileSystem(const Kind& kind) {
  const std::string name(kind.name);
  if (::geteuid() != 0) {
    refuse("mounting " + name + " needs root");
    return;
  }
  if (!run("truncate -s 64M " + shellQuoted(image())) ||
      !run(std::string(kind.make) + " " + shellQuoted(image()))) {
    refuse("cannot make " + name + " (" + std::string(kind.make) + ")");
    return;
  }
  if (!run("mount " + std::string(kind.mountOptions) + " -o loop " + shellQuoted(image()) + " " +
           shellQuoted(root()))) {
    refuse("the machine refuses to mount " + name);
    return;
  }
  markMounted();
}

} // namespace velmora::test
