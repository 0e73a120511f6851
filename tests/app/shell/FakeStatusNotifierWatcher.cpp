/*
 * Takes tray registrations as D-Bus calls into a list that the test and bus clients both read.
 */
#include "FakeStatusNotifierWatcher.h"

namespace velmora::test {

namespace {
const QString service = QStringLiteral("org.kde.StatusNotifierWatcher");
const QString path = QStringLiteral("/StatusNotifierWatcher");
} // namespace

FakeStatusNotifierWatcher::FakeStatusNotifierWatcher() : bus_(QDBusConnection::sessionBus()) {
  bus_.registerObject(path, this,
                      QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals |
                          QDBusConnection::ExportAllProperties);
  bus_.registerService(service);
}

FakeStatusNotifierWatcher::~FakeStatusNotifierWatcher() {
  bus_.unregisterService(service);
  bus_.unregisterObject(path);
}

void FakeStatusNotifierWatcher::RegisterStatusNotifierItem(const QString& item) {
  // Appended before the signal, so a listener reading the property finds it; a repeated item is
  // listed twice.
  items_.append(item);
  Q_EMIT StatusNotifierItemRegistered(item);
}

// Nothing to record: hostRegistered() is true with or without this call.
void FakeStatusNotifierWatcher::RegisterStatusNotifierHost(const QString&) {}

} // namespace velmora::test
