#include "core/archive/StagingClaim.h"

#include "core/archive/ArchiveError.h"

#include <cerrno>
#include <mutex>
#include <set>
#include <utility>

namespace velmora {

namespace {

struct Registry {
  std::mutex mutex;
  std::set<std::filesystem::path> claimed;
};

Registry& registry() {
  static Registry instance;
  return instance;
}

// One key per folder however its archive root was spelt; the month folder
// exists by the time a staging folder is claimed.
std::filesystem::path keyOf(const std::filesystem::path& stagingFolder) {
  std::error_code failure;
  auto month = std::filesystem::canonical(stagingFolder.parent_path(), failure);
  if (failure) month = stagingFolder.parent_path().lexically_normal();
  return month / stagingFolder.filename();
}

} // namespace

StagingClaim::StagingClaim(const std::filesystem::path& stagingFolder) : key_(keyOf(stagingFolder)) {
  auto& shared = registry();
  std::lock_guard lock(shared.mutex);
  if (!shared.claimed.insert(key_).second) throw ArchiveError::fileSystem("mkdir", EEXIST);
}

StagingClaim::StagingClaim(StagingClaim&& other) noexcept : key_(std::exchange(other.key_, {})) {}

StagingClaim::~StagingClaim() {
  if (key_.empty()) return;
  auto& shared = registry();
  std::lock_guard lock(shared.mutex);
  shared.claimed.erase(key_);
}

} // namespace velmora
