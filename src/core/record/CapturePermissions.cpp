/*
 * Keeps what is known of the three permissions from two sources: states read without asking, and
 * the outcomes of capture attempts. Reading sets the microphone and the screen; attempts set the
 * computer's sound and the screen through one shared rule, so the screen is fed by both.
 */
#include "core/record/CapturePermissions.h"

namespace velmora {

namespace {

// A failure for another reason than a refusal teaches nothing.
void learn(CaptureAttempt attempt, auto& state) {
  // `failed` matches neither line: an earlier answer stands, and an absent state stays absent.
  if (attempt == CaptureAttempt::made) state = PermissionState::allowed;
  if (attempt == CaptureAttempt::refused) state = PermissionState::denied;
}

} // namespace

std::string_view rawValue(PermissionState state) {
  switch (state) {
  case PermissionState::notDetermined:
    return "notDetermined";
  case PermissionState::allowed:
    return "allowed";
  case PermissionState::denied:
    return "denied";
  }
  return {};
}

std::string_view rawValue(CapturePermission permission) {
  switch (permission) {
  case CapturePermission::microphone:
    return "microphone";
  case CapturePermission::systemAudio:
    return "systemAudio";
  case CapturePermission::screen:
    return "screen";
  }
  return {};
}

std::optional<PermissionState> CapturePermissions::state(CapturePermission permission) const {
  switch (permission) {
  case CapturePermission::microphone:
    return microphone;
  case CapturePermission::systemAudio:
    return systemAudio;
  case CapturePermission::screen:
    return screen;
  }
  return std::nullopt;
}

void CapturePermissions::read(PermissionState microphoneState, bool screenAllowed) {
  microphone = microphoneState;
  // "Not allowed" does not tell a refusal from a question never asked. So denied stays denied,
  // while an earlier allowed falls back to notDetermined.
  if (screenAllowed)
    screen = PermissionState::allowed;
  else if (screen != PermissionState::denied)
    screen = PermissionState::notDetermined;
}

void CapturePermissions::tapAttempted(CaptureAttempt attempt) { learn(attempt, systemAudio); }

void CapturePermissions::screenStreamAttempted(CaptureAttempt attempt) { learn(attempt, screen); }

} // namespace velmora
