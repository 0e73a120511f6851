#pragma once

#include "support/TempDir.h"

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>

namespace velmora::test {

// A temporary folder that holds only `megabytes` (a tmpfs of that size),
// which TMPDIR names while the object lives; unmounted afterwards and TMPDIR
// set back. Where the machine refuses to mount it, `skipReason` says why and
// TMPDIR is left alone.
class SmallTemporaryFolder {
public:
  explicit SmallTemporaryFolder(std::size_t megabytes);
  ~SmallTemporaryFolder();
  SmallTemporaryFolder(const SmallTemporaryFolder&) = delete;
  SmallTemporaryFolder& operator=(const SmallTemporaryFolder&) = delete;

  const std::optional<std::string>& skipReason() const { return skipReason_; }
  std::filesystem::path path() const { return folder_ / "small"; }

private:
  TempDir folder_;
  std::optional<std::string> skipReason_;
  std::optional<std::string> previous_;
  bool mounted_ = false;
};

} // namespace velmora::test
