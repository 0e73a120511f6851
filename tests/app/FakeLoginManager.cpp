/*
 * Claims logind's bus name on a private connection for as long as the object lives, and sends its
 * sleep signal on request.
 */
#include "FakeLoginManager.h"

#include <QDBusMessage>

namespace velmora::test {

namespace {
const QString service = QStringLiteral("org.freedesktop.login1");
} // namespace

// The address is read here, so the environment variable must be set beforehand.
FakeLoginManager::FakeLoginManager()
    : connectionName_(QStringLiteral("fake-login1")),
      bus_(QDBusConnection::connectToBus(qEnvironmentVariable("DBUS_SYSTEM_BUS_ADDRESS"), connectionName_)) {
  bus_.registerService(service);
}

FakeLoginManager::~FakeLoginManager() {
  bus_.unregisterService(service);
  QDBusConnection::disconnectFromBus(connectionName_);
}

void FakeLoginManager::prepareForSleep(bool sleeping) {
  auto message = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/login1"),
                                            QStringLiteral("org.freedesktop.login1.Manager"),
                                            QStringLiteral("PrepareForSleep"));
  // True announces the coming sleep, false the wake after it.
  message << sleeping;
  bus_.send(message);
}

} // namespace velmora::test
