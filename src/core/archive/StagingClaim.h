#pragma once

#include <filesystem>

namespace velmora {

// Marks a staging folder as being filled by a writer of this process (an
// import and a sync may stage the same recording at once), so that no other
// writer here takes it for the leftover of a crash and clears it. Held for as
// long as the writer works on the folder; move-only.
class StagingClaim {
public:
  // Fails with ArchiveError fileSystem ("mkdir", EEXIST), as staging an
  // existing folder does, while another writer holds the folder.
  explicit StagingClaim(const std::filesystem::path& stagingFolder);
  ~StagingClaim();
  StagingClaim(StagingClaim&& other) noexcept;
  StagingClaim& operator=(StagingClaim&&) = delete;
  StagingClaim(const StagingClaim&) = delete;
  StagingClaim& operator=(const StagingClaim&) = delete;

private:
  // Empty once moved from.
  std::filesystem::path key_;
};

} // namespace velmora
