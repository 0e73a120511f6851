#pragma once

#include "core/foundation/Timestamp.h"
#include "core/record/ActiveRecording.h"

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace velmora {

// What an earlier run left unfinished: recordings never finished, and the
// hidden staging folders of folders that were being made.
struct RecordingLeftovers {
  // In ascending byte order of their IDs.
  std::vector<ActiveRecording> recordings;
  // The staging folders by recording ID.
  std::map<std::string, std::filesystem::path> staging;

  // The leftovers without the recordings and staging folders of these IDs.
  RecordingLeftovers excluding(const std::set<std::string>& ids) const;
  // The leftovers without the staging folders that came to be at `instant`
  // or later: a writer of this run may be filling them. A folder whose times
  // cannot be read is left out too (it is gone, or not ours to judge).
  RecordingLeftovers withoutStagingMadeSince(Timestamp instant) const;

  bool operator==(const RecordingLeftovers&) const = default;
};

} // namespace velmora
