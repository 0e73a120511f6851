#pragma once

#include "support/TempDir.h"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace velmora::test {

// A file system made on an image file in a temporary folder and mounted
// there for a test, unmounted and deleted when the object goes. Where the
// machine refuses to make or mount it, `skipReason` says why and nothing is
// mounted.
class ImageMount {
public:
  ImageMount(const ImageMount&) = delete;
  ImageMount& operator=(const ImageMount&) = delete;

  const std::optional<std::string>& skipReason() const { return skipReason_; }
  // The mounted file system's top folder.
  std::filesystem::path root() const { return folder_ / "mounted"; }
  std::filesystem::path operator/(std::string_view name) const { return root() / name; }

protected:
  ImageMount();
  ~ImageMount();

  // Runs a shell command without its output; true when it succeeded.
  static bool run(const std::string& command);
  static std::string shellQuoted(const std::string& text) { return "'" + text + "'"; }

  std::filesystem::path image() const { return folder_ / "image"; }
  // Where the machine refuses: none can be mounted.
  void refuse(std::string reason) { skipReason_ = std::move(reason); }
  void markMounted() { mounted_ = true; }
  // Lazily when something still holds it, so that the image can go; once.
  void unmount();

private:
  TempDir folder_;
  std::optional<std::string> skipReason_;
  bool mounted_ = false;
};

} // namespace velmora::test
