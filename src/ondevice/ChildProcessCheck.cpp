#include "ondevice/ChildProcessCheck.h"

#include <dlfcn.h>

#include <cerrno>
#include <mutex>
#include <set>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <optional>
#include <string>
#include <tuple>

namespace velmora {

namespace {

// A file as it is now; a file that cannot be looked at has none.
using FileIdentity = std::tuple<std::string, dev_t, ino_t, off_t, std::int64_t, long>;
using Identities = std::vector<FileIdentity>;

std::optional<Identities> identities(const std::vector<std::filesystem::path>& files) {
  Identities result;
  for (const auto& file : files) {
    struct stat info {};
    if (::stat(file.c_str(), &info) != 0) return std::nullopt;
    result.emplace_back(file.string(), info.st_dev, info.st_ino, info.st_size,
                        static_cast<std::int64_t>(info.st_mtim.tv_sec), info.st_mtim.tv_nsec);
  }
  return result;
}

std::mutex triedMutex;
std::set<Identities> tried;

using ActiveLevelsLimit = void (*)(int);

// OpenMP's limit on nested parallel regions, when OpenMP is loaded (with
// whisper.cpp, and with Qt on some systems); none otherwise, when there is
// no thread pool either. Looked
// up before a fork: the child may not take the loader's lock.
ActiveLevelsLimit loadedActiveLevelsLimit() {
  void* openMP = ::dlopen("libgomp.so.1", RTLD_NOW | RTLD_NOLOAD);
  if (openMP == nullptr) return nullptr;
  const auto limit = reinterpret_cast<ActiveLevelsLimit>(::dlsym(openMP, "omp_set_max_active_levels"));
  // Only the reference just taken goes: whatever loaded it keeps it.
  ::dlclose(openMP);
  return limit;
}

} // namespace

bool triedBefore(const std::vector<std::filesystem::path>& files) {
  const auto now = identities(files);
  if (!now) return false;
  std::lock_guard lock(triedMutex);
  return tried.contains(*now);
}

void rememberTried(const std::vector<std::filesystem::path>& files) {
  auto now = identities(files);
  if (!now) return;
  std::lock_guard lock(triedMutex);
  tried.insert(std::move(*now));
}

bool succeedsInChildProcess(const std::function<bool()>& work) {
  const auto activeLevelsLimit = loadedActiveLevelsLimit();
  const pid_t child = fork();
  if (child < 0) return false;
  if (child == 0) {
    // Only this thread lives on in the child: the OpenMP thread pool an
    // earlier inference left in the parent is gone, and libgomp would wait
    // for its threads for ever. The child's work runs every parallel region
    // on this thread alone.
    if (activeLevelsLimit) activeLevelsLimit(0);
    bool succeeded = false;
    try {
      succeeded = work();
    } catch (...) {
    }
    // No exit handlers: they belong to the parent.
    _exit(succeeded ? 0 : 1);
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return false;
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

} // namespace velmora
