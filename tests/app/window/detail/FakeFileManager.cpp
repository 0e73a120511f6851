/*
 * Puts an object on the session bus under the file manager's well-known name for as long as it
 * lives, so calls to that name reach its exported slots.
 */
#include "FakeFileManager.h"

namespace velmora::test {

namespace {
const QString service = QStringLiteral("org.freedesktop.FileManager1");
const QString path = QStringLiteral("/org/freedesktop/FileManager1");
const QString connection = QStringLiteral("fake-file-manager");
} // namespace

FakeFileManager::FakeFileManager()
    : bus_(QDBusConnection::connectToBus(qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS"), connection)) {
  // The object is registered before the name, so a caller that finds the name also finds the
  // object.
  bus_.registerObject(path, this, QDBusConnection::ExportAllSlots);
  bus_.registerService(service);
}

FakeFileManager::~FakeFileManager() {
  bus_.unregisterService(service);
  bus_.unregisterObject(path);
  QDBusConnection::disconnectFromBus(connection);
}

} // namespace velmora::test
