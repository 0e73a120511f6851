/*
 * Builds the errors that refuse a transcription of chosen recordings. The factories that take ids
 * format the message before moving the list into the error, because the joined text still reads
 * it; `noRecordingChosen` carries an empty list.
 */
#include "core/transcribe/TranscribeError.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

namespace velmora {

TranscribeError TranscribeError::unknownIDs(std::vector<std::string> ids) {
  auto description = fmt::format("no recording with ID {} in the archive", fmt::join(ids, ", "));
  return {Kind::unknownIDs, std::move(description), std::move(ids)};
}

TranscribeError TranscribeError::withoutAudio(std::vector<std::string> ids) {
  auto description = fmt::format("no audio on disk for recording {}", fmt::join(ids, ", "));
  return {Kind::withoutAudio, std::move(description), std::move(ids)};
}

TranscribeError TranscribeError::noRecordingChosen() {
  return {Kind::noRecordingChosen, "no recording chosen to transcribe again", {}};
}

} // namespace velmora
