#pragma once

#include "core/archive/Manifest.h"

#include <filesystem>

namespace velmora {

// One recording found by a scan.
struct LocalRecording {
  std::filesystem::path dir;
  Manifest manifest;
  // The manifest names an audio file and the folder holds no regular file of
  // that name with exactly the manifest's byte count.
  bool filesMissing = false;

  bool operator==(const LocalRecording&) const = default;
};

} // namespace velmora
