#pragma once

#include <unistd.h>

#include <utility>

namespace velmora {

// Owns an open descriptor, or none (-1), and closes it when it goes. A
// failure to close is ignored: a descriptor that was only read loses nothing,
// and a writer whose data must be safe flushes it before the close.
class FileDescriptor {
public:
  FileDescriptor() = default;
  explicit FileDescriptor(int value) noexcept : value_(value) {}
  FileDescriptor(FileDescriptor&& other) noexcept : value_(other.release()) {}
  FileDescriptor& operator=(FileDescriptor&& other) noexcept {
    reset(other.release());
    return *this;
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  ~FileDescriptor() { reset(); }

  int get() const noexcept { return value_; }
  bool isOpen() const noexcept { return value_ >= 0; }

  // Gives the descriptor up without closing it; the caller owns it now.
  int release() noexcept { return std::exchange(value_, -1); }

  // Closes the descriptor held, if any, and holds `value` instead.
  void reset(int value = -1) noexcept {
    if (const int previous = std::exchange(value_, value); previous >= 0) ::close(previous);
  }

private:
  int value_ = -1;
};

} // namespace velmora
