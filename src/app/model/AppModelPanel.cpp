// The application model: what the tray panel reads beyond the other areas.
#include "app/model/AppModel.h"

#include "app/services/DesktopSettings.h"
#include "core/foundation/Log.h"

#include <array>
#include <span>

namespace velmora {

namespace {

std::string_view stateName(MenuSummary::State state) {
  switch (state) {
  case MenuSummary::State::reading:
    return "reading";
  case MenuSummary::State::busy:
    return "busy";
  case MenuSummary::State::attention:
    return "attention";
  case MenuSummary::State::noSync:
    return "noSync";
  case MenuSummary::State::upToDate:
    return "upToDate";
  }
  // Reached only by a value outside the enumeration, since each case above returns.
  return {};
}

// The first of these that is installed is opened; GNOME's and KDE's pages,
// then the sound server's own mixer.
constexpr std::array<DesktopSettingsPage, 4> microphonePages{{
    {"gnome-control-center", "microphone"},
    {"systemsettings", "kcm_pulseaudio"},
    {"systemsettings5", "kcm_pulseaudio"},
    {"pavucontrol", "--tab=4"},
}};
// Differs from the microphone's list only in GNOME's page and the mixer's tab; both KDE entries
// are the same.
constexpr std::array<DesktopSettingsPage, 4> soundPages{{
    {"gnome-control-center", "sound"},
    {"systemsettings", "kcm_pulseaudio"},
    {"systemsettings5", "kcm_pulseaudio"},
    {"pavucontrol", "--tab=3"},
}};
// With a single entry there is no fallback: where it can't be opened, openPrivacySettings only
// logs a notice.
constexpr std::array<DesktopSettingsPage, 1> screenPages{{
    {"gnome-control-center", "privacy"},
}};

// A span lets lists of four and of one share a return type. It points into the constants above,
// which live as long as the program, so it stays valid after the return.
std::span<const DesktopSettingsPage> pagesOf(CapturePermission permission) {
  switch (permission) {
  case CapturePermission::microphone:
    return microphonePages;
  case CapturePermission::systemAudio:
    return soundPages;
  case CapturePermission::screen:
    return screenPages;
  }
  return {};
}

// Compares with the raw values, so the views must pass exactly those names; another name gives
// nothing.
std::optional<CapturePermission> capturePermission(const QString& name) {
  for (const auto permission : allCapturePermissions)
    if (qtText(rawValue(permission)) == name) return permission;
  return std::nullopt;
}

} // namespace

QVariantMap AppModel::menuSummaryValues(const MenuSummary& summary) {
  const auto progress = StatusModel::progressValues(summary.progress);
  // Empty progress is passed as an invalid QVariant, because an empty map would reach QML as an
  // object, which counts as true in a condition.
  return {{"state", qtText(stateName(summary.state))},
          {"headline", qtText(summary.headline)},
          {"detail", qtOptionalText(summary.detail)},
          {"progress", progress.isEmpty() ? QVariant() : QVariant(progress)}};
}

void AppModel::openPrivacySettings(const QString& permission) {
  const auto known = capturePermission(permission);
  // An unknown name is ignored without a log entry.
  if (!known) return;
  if (!openDesktopSettings(pagesOf(*known)))
    Log::app().notice("no settings of the desktop found for the permission {}", pub(rawValue(*known)));
}

} // namespace velmora
