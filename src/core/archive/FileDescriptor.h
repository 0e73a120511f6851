#pragma once

#include <unistd.h>

namespace velmora {

// Owns an open descriptor and closes it when it goes; a failure to close a
// descriptor that was only read changes nothing and is ignored.
class FileDescriptor {
public:
  explicit FileDescriptor(int value) : value_(value) {}
  ~FileDescriptor() {
    if (value_ >= 0) ::close(value_);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;

  int get() const { return value_; }

private:
  int value_;
};

} // namespace velmora
