#pragma once

#include "core/archive/Manifest.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace velmora {

// The hashes of the summary files this computer wrote, or brought from the
// storage with the summary entry they were written for, by recording: the
// last one and the one before, each recorded on the device before its file
// is written or placed. A summary file that holds one of them is the
// system's own, also one a killed step left before its manifest; any other
// is the user's. One small file per recording in a folder of the
// application-support folder, so that recording one writes little.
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
  // Records the hash of the summary file of `incoming`, a manifest from the
  // storage about to be placed, which the folder holds as the storage does,
  // when that manifest's summary entry is not the one `previous` (the
  // manifest here, none for a new recording) had: the computer that made
  // the entry wrote the file for it. A summary file that comes on its own
  // may be an edit made there, and is not recorded. Never fails: without
  // the record, the next summary keeps the file in the Trash.
  void recordArriving(const std::string& id, const Manifest* previous, const Manifest& incoming,
                      const std::string& sha256) const;

private:
  std::filesystem::path fileOf(const std::string& id) const;

  std::filesystem::path folder_;
};

} // namespace velmora
