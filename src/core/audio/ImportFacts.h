#pragma once

#include "core/audio/AudioFileInfo.h"
#include "core/foundation/AsciiCase.h"
#include "core/foundation/Timestamp.h"

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace velmora {

// What the import knows of a file before it decides what to do with it.
struct ImportFacts {
  ImportFacts(std::string_view fileExtension, std::uint64_t bytes, std::string sha256,
              std::optional<std::uint64_t> cutterDurationMs, std::optional<AudioFileInfo> probe,
              Timestamp startAt)
      : fileExtension(asciiLowercased(fileExtension)), bytes(bytes), sha256(std::move(sha256)),
        cutterDurationMs(cutterDurationMs), probe(std::move(probe)), startAt(startAt) {}

  // Lower case, without the dot.
  std::string fileExtension;
  std::uint64_t bytes = 0;
  // Lower-case hexadecimal; empty when the file was not read because it is not audio.
  std::string sha256;
  // The length found by splitting an Ogg Opus or MP3 file into its packets
  // or frames; absent for other formats or when it could not be split.
  std::optional<std::uint64_t> cutterDurationMs;
  // What the platform's reader says of the file; absent when it cannot open it.
  std::optional<AudioFileInfo> probe;
  // The best known start of the recording.
  Timestamp startAt;

  bool operator==(const ImportFacts&) const = default;
};

} // namespace velmora
