#pragma once

#include <sys/types.h>

#include <cstddef>

// The system calls behind the atomic write, reachable so that tests can make
// any one of them fail and check that nothing half-done is left behind.
namespace velmora::Atomic {

struct SystemCalls {
  int (*openFile)(const char* path, int flags, mode_t mode);
  int (*changeMode)(int descriptor, mode_t mode);
  ssize_t (*writeBytes)(int descriptor, const void* bytes, std::size_t count);
  int (*flush)(int descriptor);
  int (*closeFile)(int descriptor);
  int (*renameFile)(const char* from, const char* to);
  int (*unlinkFile)(const char* path);
  // Renames unless something exists at the target; -1 with errno otherwise.
  int (*renameExclusive)(const char* from, const char* to);
};

// The real calls.
const SystemCalls& realSystemCalls();
// The calls in use; the real ones unless a test replaced some. Not guarded:
// replace them only while no write runs.
SystemCalls& systemCalls();

} // namespace velmora::Atomic
