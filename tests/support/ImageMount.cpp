/*
 * Makes the mount point and undoes the mount through shell commands.
 */
#include "support/ImageMount.h"

#include <cstdlib>

namespace velmora::test {

ImageMount::ImageMount() { std::filesystem::create_directories(root()); }

ImageMount::~ImageMount() { unmount(); }

bool ImageMount::run(const std::string& command) {
  return std::system((command + " >/dev/null 2>&1").c_str()) == 0;
}

void ImageMount::unmount() {
  if (mounted_ && !run("umount " + shellQuoted(root()))) run("umount -l " + shellQuoted(root()));
  // Makes a second call do nothing, as when a derived destructor has already unmounted.
  mounted_ = false;
}

} // namespace velmora::test
