/*
 * Acts as the desktop's notification service on the session bus. Notify logs each request in
 * received_ and, unless refusing, also puts it in shown_ under its id; closing removes it from
 * shown_ but not from the log. User answers go out as signals built by the same helper that
 * sendImpostorSignal uses, so the two differ only in the connection that sends them.
 */
#include "FakeNotificationServer.h"

#include <QDBusMessage>

namespace velmora::test {

namespace {
const QString service = QStringLiteral("org.freedesktop.Notifications");
const QString path = QStringLiteral("/org/freedesktop/Notifications");

// Qt hands back the existing connection when a name is reused, so the shared counter keeps every
// connection separate: "fake-notifications-1", then "impostor-2".
QString uniqueConnectionName(const char* prefix) {
  static int count = 0;
  return QStringLiteral("%1-%2").arg(QLatin1String(prefix)).arg(++count);
}

QDBusConnection connectToTestBus(const QString& name) {
  return QDBusConnection::connectToBus(qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS"), name);
}

QDBusMessage notificationSignal(const QString& name, const QVariantList& arguments) {
  auto message = QDBusMessage::createSignal(path, service, name);
  message.setArguments(arguments);
  return message;
}
} // namespace

FakeNotificationServer::FakeNotificationServer(uint firstId, QStringList capabilities)
    : connectionName_(uniqueConnectionName("fake-notifications")), bus_(connectToTestBus(connectionName_)),
      capabilities_(std::move(capabilities)), nextId_(firstId) {
  bus_.registerObject(path, this, QDBusConnection::ExportAllSlots);
  bus_.registerService(service);
}

FakeNotificationServer::~FakeNotificationServer() {
  bus_.unregisterService(service);
  bus_.unregisterObject(path);
  QDBusConnection::disconnectFromBus(connectionName_);
}

uint FakeNotificationServer::Notify(const QString& appName, uint replacesId, const QString& appIcon,
                                    const QString& summary, const QString& body, const QStringList& actions,
                                    const QVariantMap& hints, int) {
  Notification notification{appName, replacesId, summary, body, actions, 0, appIcon, hints};
  // A refused request is logged with id 0 and never shown. The error reply takes the place of the
  // return value.
  if (refusing_) {
    received_.push_back(notification);
    sendErrorReply(QStringLiteral("org.freedesktop.Notifications.Error.Refused"),
                   QStringLiteral("notifications are turned off"));
    return 0;
  }
  // An id is reused only while its notification is on screen. Counting from 1, a first request
  // gets 1, one replacing 1 keeps 1, and one replacing an unknown 9 gets 2.
  notification.id = shown_.contains(replacesId) ? replacesId : nextId_++;
  received_.push_back(notification);
  shown_[notification.id] = notification;
  return notification.id;
}

QStringList FakeNotificationServer::GetCapabilities() { return capabilities_; }

QString FakeNotificationServer::GetServerInformation(QString& vendor, QString& version,
                                                     QString& specVersion) {
  vendor = QStringLiteral("velmora tests");
  version = QStringLiteral("1");
  specVersion = QStringLiteral("1.2");
  return QStringLiteral("fake");
}

// Reason 3 tells listeners that the notification was closed by this call, whereas close defaults
// to 2, dismissed by the user.
void FakeNotificationServer::CloseNotification(uint id) { close(id, 3); }

// Leaves the notification in shown_; a test that wants it gone calls close as well.
void FakeNotificationServer::invoke(uint id, const QString& actionKey) {
  signal(QStringLiteral("ActionInvoked"), {id, actionKey});
}

void FakeNotificationServer::close(uint id, uint reason) {
  // Erasing an unknown id does nothing, and the signal is sent even then.
  shown_.erase(id);
  signal(QStringLiteral("NotificationClosed"), {id, reason});
}

void FakeNotificationServer::signal(const QString& name, const QVariantList& arguments) {
  bus_.send(notificationSignal(name, arguments));
}

void sendImpostorSignal(const QString& name, const QVariantList& arguments) {
  const QString connectionName = uniqueConnectionName("impostor");
  {
    // The inner scope ends this handle before the connection is dropped by name.
    QDBusConnection bus = connectToTestBus(connectionName);
    // A call after the signal returns only once the bus has passed the signal on.
    bus.send(notificationSignal(name, arguments));
    bus.call(QDBusMessage::createMethodCall("org.freedesktop.DBus", "/org/freedesktop/DBus",
                                            "org.freedesktop.DBus", "GetId"));
  }
  QDBusConnection::disconnectFromBus(connectionName);
}

} // namespace velmora::test
