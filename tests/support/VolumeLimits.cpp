/*
 * Each function answers by trying the operation in a fresh TempDir inside the given folder, which
 * goes again on return. Where that folder cannot be made, the TempDir constructor throws instead
 * of giving an answer.
 */
#include "support/VolumeLimits.h"

#include "support/TempDir.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include <system_error>

namespace velmora::test {

bool volumeKeepsModes(const std::filesystem::path& folder) {
  const TempDir probe(folder);
  struct stat status {};
  // A chmod that reports success may still change nothing, so the mode is read back and compared.
  return ::chmod(probe.path().c_str(), 0700) == 0 && ::stat(probe.path().c_str(), &status) == 0 &&
         (status.st_mode & 0777) == 0700;
}

bool volumeHoldsLinks(const std::filesystem::path& folder) {
  const TempDir probe(folder);
  std::error_code failure;
  std::filesystem::create_symlink("target", probe / "link", failure);
  return !failure;
}

bool volumeHoldsFifos(const std::filesystem::path& folder) {
  const TempDir probe(folder);
  return ::mkfifo((probe / "fifo").c_str(), 0600) == 0;
}

bool volumeRenamesExclusively(const std::filesystem::path& folder) {
  const TempDir probe(folder);
  // The source exists and "to" does not, so a taken name cannot be the cause of a failure.
  writeFile(probe / "from", "");
  return ::renameat2(AT_FDCWD, (probe / "from").c_str(), AT_FDCWD, (probe / "to").c_str(),
                     RENAME_NOREPLACE) == 0;
}

bool volumeHoldsName(const std::filesystem::path& folder, const std::string& name) {
  const TempDir probe(folder);
  const auto file = probe / name;
  const int made = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (made < 0) return false;
  ::close(made);
  return true;
}

} // namespace velmora::test
