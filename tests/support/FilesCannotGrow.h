#pragma once

#include <sys/resource.h>

#include <csignal>
#include <stdexcept>

namespace velmora::test {

// While it lives, no regular file of this process can grow: writes fail with
// EFBIG as they fail with ENOSPC on a full disk, and reading is unaffected.
// Pipes and sockets are not limited, so test output and loopback servers go
// on working.
class FilesCannotGrow {
public:
  FilesCannotGrow() {
    if (::getrlimit(RLIMIT_FSIZE, &saved_) != 0) throw std::runtime_error("getrlimit failed");
    previousHandler_ = std::signal(SIGXFSZ, SIG_IGN);
    rlimit none = saved_;
    none.rlim_cur = 0;
    if (::setrlimit(RLIMIT_FSIZE, &none) != 0) throw std::runtime_error("setrlimit failed");
  }
  ~FilesCannotGrow() {
    ::setrlimit(RLIMIT_FSIZE, &saved_);
    std::signal(SIGXFSZ, previousHandler_);
  }
  FilesCannotGrow(const FilesCannotGrow&) = delete;
  FilesCannotGrow& operator=(const FilesCannotGrow&) = delete;

private:
  rlimit saved_{};
  void (*previousHandler_)(int) = SIG_DFL;
};

} // namespace velmora::test
