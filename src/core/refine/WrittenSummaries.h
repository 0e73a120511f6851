#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace velmora {

// The hashes of the summary files this computer wrote, by recording: the
// last one and the one before, each recorded on the device before its file
// is written. A summary file that holds one of them is the system's own,
// also one a killed step left before its manifest; any other is the user's.
// One small file per recording in a folder of the application-support
// folder, so that recording one writes little.
class WrittenSummaries {
public:
  explicit WrittenSummaries(std::filesystem::path folder) : folder_(std::move(folder)) {}

  // The hashes recorded for the recording; none when none is, or the record
  // cannot be read. Never fails.
  std::optional<std::vector<std::string>> of(const std::string& id) const;
  // Records the hash of a summary file about to be written, keeping the
  // last one before it; on the device when it returns. Fails with
  // FileSystemError.
  void record(const std::string& id, const std::string& sha256) const;

private:
  std::filesystem::path fileOf(const std::string& id) const;

  std::filesystem::path folder_;
};

} // namespace velmora
