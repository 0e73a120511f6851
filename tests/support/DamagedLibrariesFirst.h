#pragma once

#include <functional>
#include <optional>
#include <string>

namespace velmora::test {

// While it lives, a process that this one starts finds a damaged file in
// place of each library the core loads on first use (libcurl, GIO), as on an
// installation whose copies are broken: a folder of such files, made by the
// build, goes first in the loader's search path. The loader reads that path
// when a process starts, so what is to meet the damage runs in a new process:
// death tests are switched to the style that starts the test program again.
class DamagedLibrariesFirst {
public:
  DamagedLibrariesFirst();
  ~DamagedLibrariesFirst();
  DamagedLibrariesFirst(const DamagedLibrariesFirst&) = delete;
  DamagedLibrariesFirst& operator=(const DamagedLibrariesFirst&) = delete;

  // Runs `body` in a new process and expects it to return, and what it
  // printed on stderr to match `printed` (a regular expression).
  void expectInNewProcess(const std::function<void()>& body, const std::string& printed) const;

private:
  std::optional<std::string> savedSearchPath_;
  std::string savedDeathTestStyle_;
};

} // namespace velmora::test
