#pragma once

#include "core/transcribe/StoredTranscript.h"
#include "core/transcribe/Transcript.h"
#include "core/transcribe/TranscriptEdits.h"

#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace velmora {

// The speaker data of a raw transcript that a recording's row labels its
// speakers from; kept so that the next load of the list can reuse it.
struct SpeakerVoices {
  // Speaker IDs, longest speaking time first.
  std::vector<std::string> order;
  Transcript::Speakers speakers;
  // Lower-case hexadecimal SHA-256 of the raw transcript's bytes.
  std::string rawSHA256;
  std::size_t baseTurns = 0;

  static SpeakerVoices of(const StoredTranscript& transcript);

  // One label per speaker in speaking-time order, without repeats. Local
  // names count only from edits made for this raw transcript.
  std::vector<std::string> labels(const Transcript::Names& names,
                                  const std::optional<TranscriptEdits>& edits) const;

  bool operator==(const SpeakerVoices&) const = default;
};

} // namespace velmora
