#pragma once

#include <sys/types.h>

#include <filesystem>

namespace velmora::test {

// A file another process holds a write lease on: until this object goes,
// every non-blocking open of it fails with EAGAIN, as a file that cannot be
// read at this moment, and a blocking open waits. The holder ignores the kernel's call to give the
// lease up, so it stays for the kernel's break time (45 s by default), far
// longer than a test.
class LeasedFile {
public:
  explicit LeasedFile(const std::filesystem::path& file);
  ~LeasedFile();
  LeasedFile(const LeasedFile&) = delete;
  LeasedFile& operator=(const LeasedFile&) = delete;

private:
  pid_t holder_ = -1;
};

} // namespace velmora::test
