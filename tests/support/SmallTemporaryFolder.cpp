/*
 * Mounts a size-limited tmpfs inside a fresh temporary folder and points TMPDIR at it, with
 * mounted_ telling the destructor whether there is anything to undo.
 */
#include "support/SmallTemporaryFolder.h"

#include <unistd.h>

#include <cstdlib>

namespace velmora::test {

namespace {

bool runQuietly(const std::string& command) {
  return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

} // namespace

SmallTemporaryFolder::SmallTemporaryFolder(std::size_t megabytes) {
  if (::geteuid() != 0) {
    skipReason_ = "mounting a small temporary folder needs root";
    return;
  }
  std::filesystem::create_directories(path());
  if (!runQuietly("mount -t tmpfs -o size=" + std::to_string(megabytes) + "m tmpfs '" + path().string() +
                  "'")) {
    skipReason_ = "the machine refuses to mount a tmpfs";
    return;
  }
  mounted_ = true;
  if (const char* old = std::getenv("TMPDIR")) previous_ = old;
  ::setenv("TMPDIR", path().c_str(), 1);
}

SmallTemporaryFolder::~SmallTemporaryFolder() {
  if (!mounted_) return;
  if (previous_)
    ::setenv("TMPDIR", previous_->c_str(), 1);
  else
    ::unsetenv("TMPDIR");
  // A busy mount refuses the plain umount; the lazy one detaches it anyway, before folder_ is
  // destroyed and deletes the tree.
  if (!runQuietly("umount '" + path().string() + "'")) runQuietly("umount -l '" + path().string() + "'");
}

} // namespace velmora::test
