#pragma once

#include "support/TempDir.h"

#include <filesystem>
#include <optional>
#include <string>

namespace velmora::test {

// A file system that keeps whole seconds (ext4 with 128-byte inodes), made
// on a loop-mounted image for the cases of coarse clocks, and unmounted and
// deleted when the object goes. Where the machine refuses to make or mount
// it, `skipReason` says why and nothing is mounted.
class WholeSecondFileSystem {
public:
  WholeSecondFileSystem();
  ~WholeSecondFileSystem();
  WholeSecondFileSystem(const WholeSecondFileSystem&) = delete;
  WholeSecondFileSystem& operator=(const WholeSecondFileSystem&) = delete;

  const std::optional<std::string>& skipReason() const { return skipReason_; }
  // The mounted file system's top folder.
  std::filesystem::path operator/(std::string_view name) const { return mountPoint() / name; }

private:
  std::filesystem::path mountPoint() const { return folder_ / "mounted"; }

  TempDir folder_;
  std::optional<std::string> skipReason_;
  bool mounted_ = false;
};

// Waits for the start of the next second of the clock, so that what follows
// at once falls within one second.
void waitForNextSecond();

} // namespace velmora::test
