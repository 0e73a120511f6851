#pragma once

#include "core/archive/Manifest.h"
#include "core/foundation/FileStatus.h"
#include "core/foundation/FolderPath.h"

#include <filesystem>
#include <optional>

namespace velmora {

// One recording found by a scan.
struct LocalRecording {
  FolderPath dir;
  Manifest manifest;
  // The manifest names an audio file and the folder holds no regular file of
  // that name with exactly the manifest's byte count.
  bool filesMissing = false;
  // What the scan's own file-status calls saw of the manifest file and of the
  // audio file the manifest names, for readers that would look at them again
  // at once; none where the recording was not found by a scan or the audio
  // file was not looked at (no audio entry, or a name that is no plain file name).
  std::optional<FileStatus> manifestFile = std::nullopt;
  std::optional<FileStatus> audioFile = std::nullopt;

  // The same recording in the same folder: when and how its files were
  // looked at does not count.
  bool operator==(const LocalRecording& other) const {
    return dir == other.dir && manifest == other.manifest && filesMissing == other.filesMissing;
  }
};

} // namespace velmora
