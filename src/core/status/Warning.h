#pragma once

#include "core/record/CapturePermissions.h"
#include "core/settings/ModelProvider.h"

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace velmora {

// What needs the user's attention or should be known; ordered as the list
// shows them.
enum class WarningKind {
  sessionUnreadable,
  sessionExpired,
  plaudUnreachable,
  downloadsFailed,
  syncError,
  noRecentSync,
  noAPIKey,
  keyRejected,
  quotaPaused,
  transcriptionsFailed,
  lowBalance,
  speechModelMissing,
  speechModelUnknown,
  speechModelUnloadable,
  noModelKey,
  modelKeyRejected,
  modelQuotaPaused,
  modelServerNotRunning,
  processingFailed,
  storageKeyRejected,
  storageUnusable,
  storageFailed,
  storageDeletionsHeldBack,
  storageUnreachable,
  storageInboxRefused,
  recordingsWithoutAudio,
  archiveProblem,
  protectedLocation,
  microphoneRefused,
  systemAudioRefused,
  screenRefused,
  notificationsOff,
  // The storage state file was found damaged and rebuilt at the last sync.
  storageStateRepaired,
};

inline constexpr int warningKindCount = 33;

constexpr int rawValue(WarningKind kind) { return static_cast<int>(kind); }
// None outside 0...32.
std::optional<WarningKind> warningKindFromRawValue(int raw);
std::array<WarningKind, warningKindCount> allWarningKinds();
// The capture permission a refused-permission warning is about.
std::optional<CapturePermission> permission(WarningKind kind);

// What the warning's button does.
enum class WarningAction {
  logIn,
  syncNow,
  diagnostics,
  changeKey,
  changeStorageKey,
  addKey,
  retry,
  openSettings,
  downloadSpeechModel,
  openNotificationSettings,
  openPrivacySettings,
  none,
};

inline constexpr std::array<WarningAction, 12> allWarningActions{WarningAction::logIn,
                                                                 WarningAction::syncNow,
                                                                 WarningAction::diagnostics,
                                                                 WarningAction::changeKey,
                                                                 WarningAction::changeStorageKey,
                                                                 WarningAction::addKey,
                                                                 WarningAction::retry,
                                                                 WarningAction::openSettings,
                                                                 WarningAction::downloadSpeechModel,
                                                                 WarningAction::openNotificationSettings,
                                                                 WarningAction::openPrivacySettings,
                                                                 WarningAction::none};

struct Warning {
  // No two warnings of one list share it.
  struct ID {
    WarningKind kind;
    std::optional<ModelProvider> provider;
    auto operator<=>(const ID&) const = default;
  };

  WarningKind kind;
  // A sentence without a final full stop.
  std::string text;
  WarningAction action;
  bool needsAttention;
  // Only on the kinds about one model provider.
  std::optional<ModelProvider> provider = std::nullopt;

  ID id() const { return {kind, provider}; }

  bool operator==(const Warning&) const = default;
};

// Whether any warning of the list needs attention.
bool needsAttention(const std::vector<Warning>& warnings);

} // namespace velmora
