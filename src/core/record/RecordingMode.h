#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace velmora {

// What a recording records: always the microphone and the sound of the
// computer, and for `screen` and `window` also a video of what the user chose.
enum class RecordingMode { audioOnly, screen, window };

inline constexpr std::array<RecordingMode, 3> allRecordingModes{RecordingMode::audioOnly,
                                                                RecordingMode::screen, RecordingMode::window};

// "audio", "screen" or "window".
std::string_view rawValue(RecordingMode mode);

// Exactly the three raw values, case-sensitive; none for anything else.
std::optional<RecordingMode> recordingModeFromRawValue(std::string_view text);

bool hasVideo(RecordingMode mode);

} // namespace velmora
