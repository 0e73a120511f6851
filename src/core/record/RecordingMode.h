#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace velmora {

// What a recording made on this machine records: the microphone with the
// machine's sound, and for `screen` and `window` a video as well.
enum class RecordingMode { audioOnly, screen, window };

inline constexpr std::array<RecordingMode, 3> allRecordingModes{RecordingMode::audioOnly,
                                                                RecordingMode::screen, RecordingMode::window};

// "audio", "screen", "window".
std::string_view rawValue(RecordingMode mode);
// The mode of exactly this raw value; none for any other text.
std::optional<RecordingMode> recordingModeFromRawValue(std::string_view text);
bool hasVideo(RecordingMode mode);

} // namespace velmora
