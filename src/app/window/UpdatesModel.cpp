/*
 * Keeps the latest update status, hands it to the views as an object and a line of text, and
 * starts status reads and forced checks through the session's update coordinator. Results from
 * both kinds of work end in setStatus, the one place that replaces the status and signals the
 * change.
 */
#include "app/window/UpdatesModel.h"

#include "app/model/ObservedField.h"
#include "app/model/ViewSlot.h"
#include "app/values/PanelFormat.h"
#include "app/values/QtValues.h"
#include "core/settings/Defaults.h"

#include <QDesktopServices>

#include <utility>

namespace velmora {
UpdatesModel::UpdatesModel(CoreSession& session, QObject* parent) : QObject(parent), session_(session) {}

void UpdatesModel::setStatus(std::optional<UpdateStatus> status) {
  if (!assignChanged(status_, std::move(status))) return;
  // The view object is replaced before the signal, because handlers of statusChanged read it
  // through the status property.
  replaceView(statusView_, viewOf<UpdateStatusView>(status_, this));
  Q_EMIT statusChanged();
}

bool UpdatesModel::automaticChecks() const {
  const auto& config = session_.config();
  // Counts as on while the session has no configuration.
  return config ? config->settings.updates.check : true;
}

void UpdatesModel::refreshStatus(std::function<void()> then) {
  auto* updates = session_.updates();
  if (!updates) return then();
  session_.offMain([updates, automatic = automaticChecks()] { return updates->status(automatic); },
                   [this, then = std::move(then)](UpdateStatus status) {
                     setStatus(std::move(status));
                     then();
                   });
}

void UpdatesModel::checkForUpdates() {
  if (!session_.updates() || (status_ && status_->checking)) return;
  // Marking the known status as checking shows the check at once, and the guard above then turns
  // away a second request until a new status replaces it.
  if (status_) {
    auto checking = *status_;
    checking.checking = true;
    setStatus(std::move(checking));
  }
  session_.offMain(
      [updates = session_.updates(), automatic = automaticChecks()] {
        return updates->check(automatic, UpdateCheckRequest::forced);
      },
      // A check the user asked for announces nothing.
      [this](UpdateReport report) { setStatus(std::move(report.status)); });
}

std::optional<QUrl> UpdatesModel::downloadPage() {
  const QUrl page(qtText(Defaults::downloadPage), QUrl::StrictMode);
  // Being valid is not enough: "mailto:someone" parses but has neither a web scheme nor a host, so
  // it yields none.
  if (!page.isValid() || (page.scheme() != "https" && page.scheme() != "http") || page.host().isEmpty())
    return std::nullopt;
  return page;
}

void UpdatesModel::openDownloadPage() {
  if (const auto page = downloadPage()) QDesktopServices::openUrl(*page);
}

QString UpdatesModel::summary() const {
  if (!status_) return {};
  // Taken from the status rather than the clock, so the text changes only together with
  // statusChanged.
  const auto now = status_->now;
  return QString::fromStdString(status_->summary(
      [now](const Timestamp& time) { return PanelFormat::lastSync(time, now).toStdString(); }));
}

} // namespace velmora
