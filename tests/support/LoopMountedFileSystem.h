#pragma once

#include "support/ImageMount.h"

#include <string>
#include <string_view>

namespace velmora::test {

// A file system made on an image in a temporary folder and loop-mounted for
// a test, then unmounted and deleted when the object goes.
class LoopMountedFileSystem : public ImageMount {
public:
  struct Kind {
    // What it is, for the skip reasons: "an exFAT volume".
    std::string_view name;
    // The command that makes it, to which the image's path is added.
    std::string_view make;
    // What `mount` is told besides "-o loop": "-t exfat-fuse".
    std::string_view mountOptions;
    // The image's size, as `truncate` takes it.
    std::string_view size = "64M";
  };

  explicit LoopMountedFileSystem(const Kind& kind);

  // Unmounts the volume and mounts it again, as an unplug and a plug-in do;
  // false where the machine refuses.
  bool remount();

private:
  std::string mountCommand_;
};

} // namespace velmora::test
