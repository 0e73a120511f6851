#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace velmora {

enum class PermissionState { notDetermined, allowed, denied };

// The case name.
std::string_view rawValue(PermissionState state);

// What a recording may need. On Linux the sound server answers for the
// microphone (the default source) and the computer's sound (the monitor of
// the default sink): a refused connection is a denial; the screen-cast source
// answers for the screen; where nothing is asked, the answer is "allowed".
enum class CapturePermission { microphone, systemAudio, screen };

inline constexpr std::array<CapturePermission, 3> allCapturePermissions{
    CapturePermission::microphone, CapturePermission::systemAudio, CapturePermission::screen};

// The case name.
std::string_view rawValue(CapturePermission permission);

// How an attempt to start a capture went.
enum class CaptureAttempt { made, refused, failed };

// What the recorder knows of the three permissions. The state of the
// computer's sound is learnt only from attempts to record it, so it stays
// absent until the first one.
struct CapturePermissions {
  PermissionState microphone = PermissionState::notDetermined;
  std::optional<PermissionState> systemAudio;
  PermissionState screen = PermissionState::notDetermined;

  std::optional<PermissionState> state(CapturePermission permission) const;
  // Only a denied microphone refuses a recording: without the computer's
  // sound or the screen an audio recording still makes sense.
  bool refusesStart() const { return microphone == PermissionState::denied; }

  // Takes the microphone's state and whether the screen may be recorded, as
  // read without asking the user. A screen refusal learnt from an attempt
  // stays until the screen is allowed.
  void read(PermissionState microphoneState, bool screenAllowed);
  void tapAttempted(CaptureAttempt attempt);
  void screenStreamAttempted(CaptureAttempt attempt);

  bool operator==(const CapturePermissions&) const = default;
};

} // namespace velmora
