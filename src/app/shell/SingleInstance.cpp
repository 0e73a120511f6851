#include "app/shell/SingleInstance.h"

#include "core/foundation/Log.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>

namespace velmora {

SingleInstance::SingleInstance(QDBusConnection bus, QObject* parent)
    : QObject(parent), bus_(std::move(bus)) {}

SingleInstance::Claim SingleInstance::claim(LaunchKind launch) {
  if (!bus_.isConnected()) {
    Log::app().notice("no session bus: another running instance cannot be found");
    return Claim::noBus;
  }
  // The object comes first, so that a later instance that sees the name
  // finds something to call.
  bus_.registerObject(path, this, QDBusConnection::ExportScriptableSlots);
  if (bus_.registerService(service)) return Claim::first;

  bus_.unregisterObject(path);
  // A start at login leaves the running instance as it is.
  if (launch == LaunchKind::atLogin) {
    Log::app().info("another instance runs");
    return Claim::another;
  }
  const auto call = QDBusMessage::createMethodCall(service, path, service, QStringLiteral("Reopen"));
  const auto answer = bus_.call(call);
  if (answer.type() == QDBusMessage::ErrorMessage) {
    Log::app().error("another instance runs but does not answer: {}", pub(answer.errorName().toStdString()));
    return Claim::unanswered;
  }
  Log::app().info("another instance runs: its window is shown");
  return Claim::another;
}

void SingleInstance::Reopen() { Q_EMIT reopenRequested(); }

} // namespace velmora
