#pragma once

#include "support/TempDir.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace velmora::test {

// A file system made on an image in a temporary folder and loop-mounted for
// a test, then unmounted and deleted when the object goes. Where the machine
// refuses to make or mount it, `skipReason` says why and nothing is mounted.
class LoopMountedFileSystem {
public:
  struct Kind {
    // What it is, for the skip reasons: "an exFAT volume".
    std::string_view name;
    // The command that makes it, to which the image's path is added.
    std::string_view make;
    // What `mount` is told besides "-o loop": "-t exfat-fuse".
    std::string_view mountOptions;
  };

  explicit LoopMountedFileSystem(const Kind& kind);
  ~LoopMountedFileSystem();
  LoopMountedFileSystem(const LoopMountedFileSystem&) = delete;
  LoopMountedFileSystem& operator=(const LoopMountedFileSystem&) = delete;

  const std::optional<std::string>& skipReason() const { return skipReason_; }
  // The mounted file system's top folder.
  std::filesystem::path root() const { return folder_ / "mounted"; }
  std::filesystem::path operator/(std::string_view name) const { return root() / name; }

private:
  TempDir folder_;
  std::optional<std::string> skipReason_;
  bool mounted_ = false;
};

} // namespace velmora::test
