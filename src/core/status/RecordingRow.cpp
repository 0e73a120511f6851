/*
 * Turns two parts of a row into text: its speakers for display and its transcription state as a
 * fixed lowercase word.
 */
#include "core/status/RecordingRow.h"

namespace velmora {

std::string RecordingRow::speakersText() const {
  if (speakerNames.empty()) return std::to_string(speakers);
  std::string text;
  for (const auto& name : speakerNames) {
    if (!text.empty()) text += ", ";
    text += name;
  }
  return text;
}

std::string_view rawValue(RecordingRow::State state) {
  switch (state) {
  case RecordingRow::State::none:
    return "none";
  case RecordingRow::State::queued:
    return "queued";
  case RecordingRow::State::failed:
    return "failed";
  case RecordingRow::State::waiting:
    return "waiting";
  }
  // Reached only by a value outside the enum, which then reads as "none".
  return "none";
}

} // namespace velmora
