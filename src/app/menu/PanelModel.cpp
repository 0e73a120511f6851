/*
 * Feeds the tray panel from the core session and carries out what the panel asks for. Changes of
 * the session lead to updateMenuSummary(), which computes the summary afresh and replaces the view
 * only if it differs. The recorder's state and time are read from the recorder on demand. A
 * recording mode or a permission comes from QML as text, is matched to an enumeration and is
 * dropped when unknown.
 */
#include "app/menu/PanelModel.h"

#include "app/model/ViewSlot.h"
#include "app/services/DesktopSettings.h"
#include "app/values/QtValues.h"
#include "core/foundation/Log.h"

#include <QDesktopServices>
#include <QPointer>
#include <QUrl>

#include <array>
#include <span>

namespace velmora {
namespace {

std::string_view phaseName(RecordingSession::State::Phase phase) {
  switch (phase) {
  case RecordingSession::State::Phase::finishing:
    return "finishing";
  case RecordingSession::State::Phase::idle:
    return "idle";
  case RecordingSession::State::Phase::recording:
    return "recording";
  case RecordingSession::State::Phase::paused:
    return "paused";
  }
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
constexpr std::array<DesktopSettingsPage, 4> soundPages{{
    {"gnome-control-center", "sound"},
    {"systemsettings", "kcm_pulseaudio"},
    {"systemsettings5", "kcm_pulseaudio"},
    {"pavucontrol", "--tab=3"},
}};
constexpr std::array<DesktopSettingsPage, 1> screenPages{{
    {"gnome-control-center", "privacy"},
}};
// The desktops' own notification settings, tried in this order.
constexpr std::array<DesktopSettingsPage, 3> notificationSettingsPages{{
    {"gnome-control-center", "notifications"},
    {"systemsettings", "kcm_notifications"},
    {"systemsettings5", "kcm_notifications"},
}};

// The spans point into arrays of static storage, so they stay valid after the call.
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

// Compares with the core's own raw values, so that no second list of names has to be kept here;
// the match is exact, letter case included.
std::optional<CapturePermission> capturePermission(const QString& name) {
  for (const auto permission : allCapturePermissions)
    if (qtText(rawValue(permission)) == name) return permission;
  return std::nullopt;
}

} // namespace

PanelModel::PanelModel(CoreSession& session, QObject* parent)
    : QObject(parent), session_(session), recorder_(new RecorderView(session.recorder(), this)) {
  // Slots run in the order they were connected, so the recorder view is refreshed before
  // recorderChanged makes QML read again.
  connect(&session_, &CoreSession::recorderActiveChanged, recorder_, &RecorderView::refresh);
  connect(&session_, &CoreSession::recorderActiveChanged, this, &PanelModel::recorderChanged);
  // These signals stand for the five inputs of MenuSummary::of; a further input would need its
  // signal here, or the summary would go stale.
  for (const auto changed :
       {&CoreSession::runningChanged, &CoreSession::progressChanged, &CoreSession::importProgressChanged,
        &CoreSession::warningsChanged, &CoreSession::snapshotChanged})
    connect(&session_, changed, this, &PanelModel::updateMenuSummary);
  updateMenuSummary();
}

void PanelModel::updateMenuSummary() {
  auto summary = MenuSummary::of(session_.snapshot(), session_.warnings(), session_.running(),
                                 session_.progress(), session_.importProgress());
  // The first call passes, as an empty optional equals no summary. Later calls stop here when
  // nothing in the summary changed, which spares the panel a new view on each progress signal.
  if (summary == menuSummary_) return;
  menuSummary_ = std::move(summary);
  // The view's properties are constant, so it is replaced whole; the signal comes after, so that
  // its readers find the new view.
  replaceView(menuSummaryView_, new MenuSummaryView(*menuSummary_, this));
  Q_EMIT menuSummaryChanged();
}

QString PanelModel::recorderState() const {
  return qtText(phaseName(session_.recorder().sessionState().phase));
}

QString PanelModel::recorderTime() const {
  const auto shown = session_.recorder().text();
  return shown ? QString::fromStdString(shown->time) : QString();
}

void PanelModel::startRecording(RecordingMode mode) {
  // The callback holds a QPointer, so that it does nothing if it comes after the model is gone.
  session_.recorder().start(mode, [self = QPointer<PanelModel>(this)] {
    if (self) self->session_.refresh();
  });
}

void PanelModel::startRecording(const QString& mode) {
  if (const auto known = recordingModeFromRawValue(mode.toStdString())) startRecording(*known);
}

void PanelModel::openPrivacySettings(const QString& permission) {
  const auto known = capturePermission(permission);
  if (!known) return;
  if (!openDesktopSettings(pagesOf(*known)))
    Log::app().notice("no settings of the desktop found for the permission {}", pub(rawValue(*known)));
}

void PanelModel::openNotificationSettings() {
  if (!openDesktopSettings(notificationSettingsPages))
    Log::app().notice("no notification settings of the desktop found");
}

void PanelModel::openArchive() {
  if (!session_.config()) return;
  // fromLocalFile escapes what has a meaning in a URL, so a folder named "calls #1" opens whole
  // instead of being cut at the "#".
  QDesktopServices::openUrl(
      QUrl::fromLocalFile(QString::fromStdString(session_.config()->paths.archive.string())));
}

} // namespace velmora
