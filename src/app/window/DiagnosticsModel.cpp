#include "app/window/DiagnosticsModel.h"

#include "app/model/ObservedField.h"
#include "app/model/StatusFacts.h"
#include "app/values/QtValues.h"

#include <utility>

namespace velmora {

DiagnosticsModel::DiagnosticsModel(CoreSession& session, QObject* parent)
    : QObject(parent), session_(session) {}

void DiagnosticsModel::run() {
  if (!session_.coordinator() || running_) return;
  setRunning(true);
  // The facts are read fresh for the run; the services keep them for the
  // status and the views.
  session_.services().refreshNotificationPermission([this] { diagnoseWithFreshFacts(); });
}

void DiagnosticsModel::diagnoseWithFreshFacts() {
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
        setChecks(std::move(checks));
        setRunning(false);
      });
}

void DiagnosticsModel::setRunning(bool running) {
  if (assignChanged(running_, running)) Q_EMIT runningChanged();
}

void DiagnosticsModel::setChecks(std::vector<DiagnosticCheck> checks) {
  if (!assignChanged(checks_, std::move(checks))) return;
  // The old rows go once the views have moved on to the new ones.
  for (auto* shown : std::exchange(checkViews_, {})) shown->deleteLater();
  for (const auto& check : checks_) checkViews_.append(new DiagnosticCheckView(check, this));
  Q_EMIT checksChanged();
}

} // namespace velmora
