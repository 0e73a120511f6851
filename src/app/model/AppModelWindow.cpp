#include "app/model/AppModel.h"

#include "app/menu/PanelFormat.h"
#include "app/model/ObservedField.h"
#include "app/model/QtValues.h"
#include "app/model/StatusFacts.h"
#include "app/services/DesktopSettings.h"

#include "core/foundation/Log.h"
#include "core/settings/Defaults.h"

#include <QDesktopServices>
#include <QUrl>

#include <array>
#include <utility>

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

QVariant timeValue(const std::optional<Timestamp>& time) {
  return time ? QVariant(qtText(time->rfc3339())) : QVariant();
}

QVariant versionValue(const std::optional<AppVersion>& version) {
  return version ? QVariant(qtText(version->description())) : QVariant();
}

// The desktops' own notification settings, tried in this order.
constexpr std::array<DesktopSettingsPage, 3> notificationSettingsPages{{
    {"gnome-control-center", "notifications"},
    {"systemsettings", "kcm_notifications"},
    {"systemsettings5", "kcm_notifications"},
}};

} // namespace

void AppModel::runDiagnostics() {
  if (!session_.coordinator() || diagnosticsRunning_) return;
  setDiagnosticsRunning(true);
  // The facts are read fresh for the run; the services keep them for the
  // status and the views.
  session_.services().refreshNotificationPermission([this] { diagnoseWithFreshFacts(); });
}

void AppModel::diagnoseWithFreshFacts() {
  session_.services().refreshLoginItemStatus();
  session_.recorder().refreshPermissions();
  const auto notifications = session_.services().notificationPermission();
  session_.offMain(
      [coordinator = session_.coordinator(), notifications,
       loginItem = loginItemState(session_.services().loginItemStatus()),
       permissions = session_.recorder().permissions()] {
        auto checks = coordinator->diagnostics(notificationsAllowed(notifications), loginItem, permissions);
        tellMissingNotificationServer(checks, notifications);
        return checks;
      },
      [this](std::vector<DiagnosticCheck> checks) {
        if (assignChanged(diagnostics_, std::move(checks))) Q_EMIT diagnosticsChanged();
        setDiagnosticsRunning(false);
      });
}

void AppModel::checkForUpdates() {
  if (!session_.updates() || (updateStatus_ && updateStatus_->checking)) return;
  if (updateStatus_) {
    auto checking = *updateStatus_;
    checking.checking = true;
    setUpdateStatus(std::move(checking));
  }
  session_.offMain(
      [updates = session_.updates(), automatic = automaticUpdateChecks()] {
        return updates->check(automatic, UpdateCheckRequest::forced);
      },
      // A check the user asked for announces nothing.
      [this](UpdateReport report) { setUpdateStatus(std::move(report.status)); });
}

void AppModel::openArchive() {
  if (!session_.config()) return;
  QDesktopServices::openUrl(
      QUrl::fromLocalFile(QString::fromStdString(session_.config()->paths.archive.string())));
}

std::optional<QUrl> AppModel::downloadPage() {
  const QUrl page(qtText(Defaults::downloadPage), QUrl::StrictMode);
  if (!page.isValid() || (page.scheme() != "https" && page.scheme() != "http") || page.host().isEmpty())
    return std::nullopt;
  return page;
}

void AppModel::openDownloadPage() {
  if (const auto page = downloadPage()) QDesktopServices::openUrl(*page);
}

void AppModel::openNotificationSettings() {
  if (!openDesktopSettings(notificationSettingsPages))
    Log::app().notice("no notification settings of the desktop found");
}

void AppModel::mainWindowClosed() {
  session_.services().player().stop();
  Q_EMIT windowClosed();
}

void AppModel::setOpenWindowAction(std::function<void(const std::string&)> action) {
  openWindowAction_ = std::move(action);
  if (openMainPending_ && openWindowAction_) {
    openMainPending_ = false;
    openWindowAction_("main");
  }
}

void AppModel::showMainWindow() {
  if (openWindowAction_)
    openWindowAction_("main");
  else
    openMainPending_ = true;
}

void AppModel::setDiagnosticsRunning(bool running) {
  if (assignChanged(diagnosticsRunning_, running)) Q_EMIT diagnosticsRunningChanged();
}

QVariantList AppModel::diagnosticsList() const {
  QVariantList checks;
  for (const auto& check : diagnostics_)
    checks.append(QVariantMap{
        {"kind", qtText(rawValue(check.kind))},
        {"ok", check.ok},
        {"message", QString::fromStdString(check.message)},
        {"provider", check.provider ? QVariant(qtText(rawValue(*check.provider))) : QVariant()},
    });
  return checks;
}

QVariant AppModel::updateStatusValue() const {
  if (!updateStatus_) return {};
  const auto& status = *updateStatus_;
  return QVariantMap{
      {"checking", status.checking},
      {"environmentAllows", status.environmentAllows},
      {"running", qtText(status.running.description())},
      {"checkedAt", timeValue(status.checkedAt)},
      {"failedAt", timeValue(status.failedAt)},
      {"latest", versionValue(status.latest)},
      {"available", versionValue(status.available)},
      {"downloadable", versionValue(status.downloadable())},
      {"menuTitle", qtOptionalText(status.menuTitle())},
  };
}

QString AppModel::updateSummaryText() const {
  if (!updateStatus_) return {};
  const auto now = updateStatus_->now;
  return QString::fromStdString(updateStatus_->summary(
      [now](const Timestamp& time) { return PanelFormat::lastSync(time, now).toStdString(); }));
}

QString AppModel::recorderState() const {
  return qtText(phaseName(session_.recorder().sessionState().phase));
}

QString AppModel::recorderTime() const {
  const auto shown = session_.recorder().text();
  return shown ? QString::fromStdString(shown->time) : QString();
}

} // namespace velmora
