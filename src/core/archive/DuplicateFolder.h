#pragma once

#include <filesystem>
#include <string>

namespace velmora {

// A folder whose manifest carries the ID of a recording an earlier folder of
// the scan holds already, as when a folder is copied back from a backup. The
// scan keeps the first and leaves this one out; neither is changed on disk.
struct DuplicateFolder {
  std::string id;
  // The folder the scan holds the recording in.
  std::filesystem::path kept;
  // The folder left out.
  std::filesystem::path ignored;

  bool operator==(const DuplicateFolder&) const = default;
};

} // namespace velmora
