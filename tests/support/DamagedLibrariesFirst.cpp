/*
 * Puts a folder of damaged libraries in front of the loader's search path for the lifetime of an
 * object, and runs test bodies in new processes that see it. The constructor changes the
 * environment and the death test style, both global to the process, and the destructor restores
 * them.
 */
#include "support/DamagedLibrariesFirst.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace velmora::test {

namespace {

constexpr const char* searchPath = "LD_LIBRARY_PATH";

} // namespace

DamagedLibrariesFirst::DamagedLibrariesFirst() : savedDeathTestStyle_(GTEST_FLAG_GET(death_test_style)) {
  std::string path = VELMORA_DAMAGED_LIBRARIES_DIR;
  if (const char* old = std::getenv(searchPath)) {
    // Copied, because the setenv below may invalidate the pointer getenv returned.
    savedSearchPath_ = old;
    path += ":" + *savedSearchPath_;
  }
  ::setenv(searchPath, path.c_str(), 1);
  GTEST_FLAG_SET(death_test_style, "threadsafe");
}

DamagedLibrariesFirst::~DamagedLibrariesFirst() {
  GTEST_FLAG_SET(death_test_style, savedDeathTestStyle_);
  // A variable that was unset is removed again rather than left empty.
  if (savedSearchPath_) {
    ::setenv(searchPath, savedSearchPath_->c_str(), 1);
  } else {
    ::unsetenv(searchPath);
  }
}

void DamagedLibrariesFirst::expectInNewProcess(const std::function<void()>& body,
                                               const std::string& printed) const {
  // Ended here, after the body tidied up, rather than by the test program.
  EXPECT_EXIT(
      {
        body();
        std::exit(0);
      },
      testing::ExitedWithCode(0), printed);
}

} // namespace velmora::test
