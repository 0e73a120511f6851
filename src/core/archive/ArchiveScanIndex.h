#pragma once

#include "core/archive/ArchiveScan.h"
#include "core/archive/LocalRecording.h"
#include "core/archive/RacyClean.h"
#include "core/foundation/FileStamp.h"

#include <filesystem>
#include <optional>
#include <utility>
#include <vector>

namespace velmora {

// The last scan of the archive, kept in a file between runs, so that the
// first scan of a launch reads only the manifests changed since: each
// recording with the stamp its manifest file had when it was read. It only
// saves work: a scan checks every stamp as it checks those of its own last
// scan, and a file that is missing, of another archive or format, or damaged
// (it is sealed by a checksum) holds nothing. A program writes it for itself
// alone, in the machine's own byte order.
class ArchiveScanIndex {
public:
  struct Contents {
    // When the scan began, on the archive's file system.
    RacyClean started;
    // Its recordings, each in a folder of its own.
    ArchiveScan scan;
    // Each recording of `scan` with the stamp of its manifest file.
    std::vector<std::pair<const LocalRecording*, FileStamp>> manifestStamps;
  };

  explicit ArchiveScanIndex(std::filesystem::path file) : file_(std::move(file)) {}

  // What the file holds of the archive at `root`; none when it holds nothing usable.
  std::optional<Contents> load(const std::filesystem::path& root) const;
  // A recording of a scan to keep, and the stamp its manifest file had when read.
  struct Kept {
    FileStamp manifestStamp;
    const LocalRecording& recording;
  };
  // Replaces the file with these recordings of the archive at `root`; a
  // failure is logged, and the file then holds an earlier scan or nothing.
  void save(const std::filesystem::path& root, const RacyClean& started,
            const std::vector<Kept>& folders) const;

private:
  std::filesystem::path file_;
};

} // namespace velmora
