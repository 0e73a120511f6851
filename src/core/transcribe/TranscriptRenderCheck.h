#pragma once

#include "core/archive/Archive.h"
#include "core/transcribe/Transcript.h"

#include <cstdint>

namespace velmora {

// A developer's self-check: is every "transcript.md" of the archive exactly
// what the current rendering makes of the stored files with these names?
// Changes nothing, only counts.
namespace TranscriptRenderCheck {

struct Counts {
  // Transcript entries whose raw transcript and Markdown file both exist.
  std::int64_t transcripts = 0;
  std::int64_t matched = 0;
  std::int64_t mismatched = 0;
  // A file cannot be read, or the raw transcript cannot be decoded or rendered here.
  std::int64_t unreadable = 0;

  bool operator==(const Counts&) const = default;
};

// Fails only with the archive scan's ArchiveError.
Counts run(const Archive& archive, const Transcript::Names& speakerNames);

} // namespace TranscriptRenderCheck

} // namespace velmora
