#pragma once

#include <string>
#include <string_view>

// The names of what the audio capture creates at the sound server, and how
// those left behind by a crash are recognised so that the next launch can
// remove them.
namespace velmora::CaptureDevice {

// The name of the capture's streams and of any device it creates.
inline constexpr std::string_view name = "velmora recording";
inline constexpr std::string_view uidPrefix = "com.velmora.app.recorder.";

// The prefix followed by a new random UUID in upper-case text form.
std::string newAggregateUID();

// Begins with the prefix, case-sensitive.
bool isLeftoverUID(std::string_view uid);
// Equals `name`, ignoring case.
bool isLeftoverTapName(std::string_view tapName);

} // namespace velmora::CaptureDevice
