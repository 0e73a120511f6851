#pragma once

#include "core/archive/LocalRecording.h"
#include "core/speech/TranscriptResponse.h"
#include "core/transcribe/Transcript.h"

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace velmora {

// A recording's stored "transcript.md" against what its stored raw
// transcript renders to now: what the speaker-name re-rendering rewrites and
// the render check counts.
namespace StoredTranscript {

// A raw transcript of many hours stays far below this.
inline constexpr std::size_t fileLimit = std::size_t{256} * 1024 * 1024;

struct Comparison {
  enum class Kind {
    // No transcript entry, or its raw or Markdown file is not a regular file.
    notStored,
    // A file cannot be read, or the raw transcript cannot be decoded.
    unreadable,
    current,
    outdated,
  };
  Kind kind = Kind::notStored;
  // Where "transcript.md" lies; set unless notStored.
  std::filesystem::path markdownFile = {};
  // The fresh rendering; set when outdated.
  std::string markdown = {};
};

Comparison compare(const LocalRecording& recording, const Transcript::Names& names);

} // namespace StoredTranscript

} // namespace velmora
