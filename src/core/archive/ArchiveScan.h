#pragma once

#include "core/archive/LocalRecording.h"

#include <cstddef>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace velmora {

// What a scan of the archive found: the recordings by ID, and the folders
// whose manifest could not be read, in the order they were met.
struct ArchiveScan {
  std::map<std::string, LocalRecording> recordings;
  std::vector<std::filesystem::path> broken;

  std::size_t foldersScanned() const { return recordings.size() + broken.size(); }

  bool operator==(const ArchiveScan&) const = default;
};

} // namespace velmora
