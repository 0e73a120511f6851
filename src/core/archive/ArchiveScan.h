#pragma once

#include "core/archive/DuplicateFolder.h"
#include "core/archive/LocalRecording.h"

#include <cstddef>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace velmora {

// What a scan of the archive found: the recordings by ID, the folders
// whose manifest could not be read and those left out for an ID an earlier
// folder holds, each in the order they were met.
struct ArchiveScan {
  std::map<std::string, LocalRecording> recordings;
  std::vector<std::filesystem::path> broken;
  std::vector<DuplicateFolder> duplicates;

  std::size_t foldersScanned() const { return recordings.size() + broken.size(); }

  bool operator==(const ArchiveScan&) const = default;
};

} // namespace velmora
