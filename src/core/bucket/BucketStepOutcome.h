#pragma once

#include <filesystem>
#include <optional>

namespace velmora {

// What one executed step of files did.
struct BucketStepOutcome {
  // Files written to the storage, the manifest included.
  int uploaded = 0;
  // Files brought into the archive.
  int downloaded = 0;
  // Local files moved to the Trash because the storage held another version.
  int conflicts = 0;
  // Writes refused because another device changed the object meanwhile.
  int changedMeanwhile = 0;
  // Something was left for the next sync.
  bool incomplete = false;
  // The archive folder the step created.
  std::optional<std::filesystem::path> folder = std::nullopt;
  bool manifestUploaded = false;

  bool operator==(const BucketStepOutcome&) const = default;
};

} // namespace velmora
