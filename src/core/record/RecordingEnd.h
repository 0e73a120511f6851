#pragma once

#include <array>
#include <string_view>

namespace velmora {

// How a recording made on this machine ended.
enum class RecordingEnd { stop, quit, sleep, deviceLost, diskFull };

inline constexpr std::array<RecordingEnd, 5> allRecordingEnds{RecordingEnd::stop, RecordingEnd::quit,
                                                              RecordingEnd::sleep, RecordingEnd::deviceLost,
                                                              RecordingEnd::diskFull};

// The case name.
std::string_view rawValue(RecordingEnd end);

// True for the ends the user did not ask for; those are worth a notification.
bool isByItself(RecordingEnd end);

} // namespace velmora
