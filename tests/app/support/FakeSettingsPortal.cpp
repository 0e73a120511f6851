/*
 * Serves the portal's Settings interface from inside the test process, over a named bus connection
 * of its own that lives as long as the object. Read answers from the stored scheme, while change
 * only sends a signal, so a test can also announce settings that Read does not know. changeScheme
 * does both.
 */
#include "FakeSettingsPortal.h"

#include <QDBusMessage>

namespace velmora::test {

namespace {
const QString service = QStringLiteral("org.freedesktop.portal.Desktop");
const QString path = QStringLiteral("/org/freedesktop/portal/desktop");
const QString appearance = QStringLiteral("org.freedesktop.appearance");
const QString colorScheme = QStringLiteral("color-scheme");
} // namespace

FakeSettingsPortal::FakeSettingsPortal(std::optional<uint> scheme)
    : connectionName_(QStringLiteral("fake-portal")),
      bus_(QDBusConnection::connectToBus(qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS"), connectionName_)),
      scheme_(scheme) {
  // The object is exported before the name is claimed, so a client that sees the name appear can
  // already call Read. The destructor goes the other way and gives up the name first.
  bus_.registerObject(path, this, QDBusConnection::ExportAllSlots);
  bus_.registerService(service);
}

FakeSettingsPortal::~FakeSettingsPortal() {
  bus_.unregisterService(service);
  bus_.unregisterObject(path);
  QDBusConnection::disconnectFromBus(connectionName_);
}

QDBusVariant FakeSettingsPortal::Read(const QString& group, const QString& key) {
  if (group != appearance || key != colorScheme || !scheme_) {
    sendErrorReply(QStringLiteral("org.freedesktop.portal.Error.NotFound"),
                   QStringLiteral("no such setting"));
    // Qt ignores this value once an error reply has been sent.
    return {};
  }
  // Read answers the value wrapped in one variant more than the signal.
  return QDBusVariant(QVariant::fromValue(QDBusVariant(*scheme_)));
}

void FakeSettingsPortal::change(const QString& group, const QString& key, uint value) {
  auto message = QDBusMessage::createSignal(path, QStringLiteral("org.freedesktop.portal.Settings"),
                                            QStringLiteral("SettingChanged"));
  message << group << key << QVariant::fromValue(QDBusVariant(value));
  bus_.send(message);
}

void FakeSettingsPortal::changeScheme(uint scheme) {
  // Stored before the signal goes out, so a client that answers the signal with a Read gets the
  // new scheme.
  scheme_ = scheme;
  change(appearance, colorScheme, scheme);
}

} // namespace velmora::test
