/*
 * Converts recording modes to and from their text and tells which have video.
 */
#include "core/record/RecordingMode.h"

namespace velmora {

std::string_view rawValue(RecordingMode mode) {
  switch (mode) {
  case RecordingMode::audioOnly:
    return "audio";
  case RecordingMode::screen:
    return "screen";
  case RecordingMode::window:
    return "window";
  }
  return {};
}

std::optional<RecordingMode> recordingModeFromRawValue(std::string_view text) {
  // Searching through `rawValue` keeps both directions in agreement: "audio" is found, the case
  // name "audioOnly" is not.
  for (const auto mode : allRecordingModes)
    if (rawValue(mode) == text) return mode;
  return std::nullopt;
}

bool hasVideo(RecordingMode mode) { return mode != RecordingMode::audioOnly; }

} // namespace velmora
