/*
 * Compares each scanned recording's stored transcript with what would be rendered now and tallies
 * the outcomes.
 */
#include "core/transcribe/TranscriptRenderCheck.h"

#include "core/transcribe/StoredTranscript.h"

namespace velmora::TranscriptRenderCheck {

Counts run(const Archive& archive, const Transcript::Names& speakerNames) {
  using Kind = StoredTranscript::Comparison::Kind;
  Counts counts;
  for (const auto& [id, recording] : archive.scan().recordings) {
    switch (StoredTranscript::compare(recording, speakerNames).kind) {
    case Kind::notStored:
      // Continues the loop, unlike the `break`s, so recordings without a stored transcript stay
      // out of `transcripts` as well.
      continue;
    case Kind::unreadable:
      ++counts.unreadable;
      break;
    case Kind::current:
      ++counts.matched;
      break;
    case Kind::outdated:
      ++counts.mismatched;
      break;
    }
    ++counts.transcripts;
  }
  return counts;
}

} // namespace velmora::TranscriptRenderCheck
