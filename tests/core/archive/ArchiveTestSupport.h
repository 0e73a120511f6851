/*
 * Supplies the archive tests with timestamps, manifests and recording folders on disk, and with a
 * folder's entry names to compare afterwards.
 */
#pragma once

#include "core/archive/Archive.h"
#include "core/archive/Manifest.h"
#include "core/foundation/Log.h"
#include "core/foundation/Timestamp.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

#include <filesystem>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::test {

// A mistyped timestamp throws and names itself, rather than an empty optional being dereferenced.
inline Timestamp at(std::string_view rfc3339) {
  auto parsed = Timestamp::fromRfc3339(rfc3339);
  if (!parsed) throw std::invalid_argument("bad timestamp in test: " + std::string(rfc3339));
  return *parsed;
}

// Length and last timestamp are fixed, so the same id and start give equal manifests.
inline Manifest recordingManifest(const std::string& id, Timestamp startAt) {
  return Manifest::forNewRecording(id, "Recording " + id, startAt, 60000, at("2025-04-01T10:00:00Z"));
}

// A recording folder at `relative` under the archive, holding the manifest.
inline std::filesystem::path putRecording(const TempDir& root, std::string_view relative,
                                          const Manifest& manifest) {
  auto folder = root / relative;
  writeFile(folder / Manifest::fileName, manifest.encoded());
  return folder;
}

// The entry names of a folder, sorted; empty when it does not exist.
inline std::set<std::string> entryNames(const std::filesystem::path& folder) {
  std::set<std::string> names;
  // With an error code, a missing folder gives an iterator already at its end instead of an
  // exception, and the loop does not run.
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator(folder, ignored))
    names.insert(entry.path().filename().string());
  return names;
}

} // namespace velmora::test
