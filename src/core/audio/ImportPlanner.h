#pragma once

#include "core/archive/Manifest.h"
#include "core/audio/ImportFacts.h"
#include "core/audio/ImportPlan.h"
#include "core/foundation/Timestamp.h"

#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

// Decides what to do with an audio file before anything is written: copy,
// convert or refuse, and which recording of the archive already holds it.
// Pure functions of their arguments.
namespace velmora::ImportPlanner {

// Lower-case extensions without the dot.
inline const std::set<std::string, std::less<>> copiedExtensions{"ogg", "opus", "oga", "mp3"};
inline const std::set<std::string, std::less<>> encodedExtensions{"m4a",  "wav", "aiff", "aif",
                                                                  "flac", "caf", "mp4",  "mov"};
inline const std::set<std::string, std::less<>> extensions = [] {
  auto all = copiedExtensions;
  all.insert(encodedExtensions.begin(), encodedExtensions.end());
  return all;
}();

// The shortest audio that is imported.
inline constexpr std::uint64_t minimumDurationMs = 2'000;

// `archive` holds the manifests of the archive, in the order they are to be tried.
ImportPlan plan(const ImportFacts& facts, const std::vector<Manifest>& archive);
// The ID of the recording that already holds the file: the same bytes in
// any recording, or the same conversation by time among the recordings from
// the cloud; none when there is none.
std::optional<std::string> holder(const ImportFacts& facts, const std::vector<Manifest>& archive);
// The first known of: the date the file records, the date the caller knows,
// the file's creation date on disk, now.
Timestamp startAt(std::optional<Timestamp> metadata, std::optional<Timestamp> given,
                  std::optional<Timestamp> fileSystem, Timestamp now);
// A coarse size for logs, in decimal megabytes.
std::string_view sizeClass(std::uint64_t bytes);

} // namespace velmora::ImportPlanner
