/*
 * Reduces a stored transcript to what speaker labels need, then turns that into a list of distinct
 * names. The hash and turn count taken in the first step later decide whether local edits belong
 * to this transcript.
 */
#include "core/status/SpeakerVoices.h"

#include <algorithm>

namespace velmora {

SpeakerVoices SpeakerVoices::of(const StoredTranscript& transcript) {
  const auto& response = transcript.response;
  return {Transcript::speakersByVoice(response), Transcript::Speakers::of(response), transcript.sha256,
          Transcript::baseTurns(response).size()};
}

std::vector<std::string> SpeakerVoices::labels(const Transcript::Names& names,
                                               const std::optional<TranscriptEdits>& edits) const {
  static const Transcript::Names none;
  const bool local = edits && edits->applies(rawSHA256, baseTurns);
  const auto& localNames = local ? edits->speakerNames : none;
  std::vector<std::string> result;
  for (const auto& id : order) {
    auto label = speakers.label(id, names, localNames);
    // Two IDs that end up with the same name give one label, at the place of the earlier one.
    if (std::find(result.begin(), result.end(), label) == result.end()) result.push_back(std::move(label));
  }
  return result;
}

} // namespace velmora
