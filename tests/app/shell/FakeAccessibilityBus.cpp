/*
 * Holds a bus name from construction to destruction and answers callers from the test's
 * environment.
 */
#include "FakeAccessibilityBus.h"

namespace velmora::test {

namespace {
const QString service = QStringLiteral("org.a11y.Bus");
const QString path = QStringLiteral("/org/a11y/bus");
} // namespace

FakeAccessibilityBus::FakeAccessibilityBus() : bus_(QDBusConnection::sessionBus()) {
  // Exported before the name is claimed, so whoever sees the name can already call it.
  bus_.registerObject(path, this, QDBusConnection::ExportAllSlots);
  bus_.registerService(service);
}

FakeAccessibilityBus::~FakeAccessibilityBus() {
  bus_.unregisterService(service);
  bus_.unregisterObject(path);
}

QString FakeAccessibilityBus::GetAddress() { return qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS"); }

} // namespace velmora::test
