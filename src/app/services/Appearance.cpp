/*
 * Subscribes to the settings portal's change signal, then asks once, asynchronously, for the
 * current colour scheme. The reply and each matching signal end in setScheme, which reduces the
 * value to a dark or light flag and signals only a real change. A reply that comes after such a
 * signal is dropped as out of date.
 */
#include "app/services/Appearance.h"

#include "core/foundation/Log.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

namespace velmora {

namespace {

const QString service = QStringLiteral("org.freedesktop.portal.Desktop");
const QString objectPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString interface = QStringLiteral("org.freedesktop.portal.Settings");
const QString group = QStringLiteral("org.freedesktop.appearance");
const QString colorScheme = QStringLiteral("color-scheme");
// The scheme's values: 0 no preference, 1 prefer dark, 2 prefer light.
constexpr uint preferDark = 1;

// The portal's Read wraps the value in one variant more than its signal does.
QVariant unwrapped(QVariant value) {
  // The loop takes off however many layers there are, so the value from Read and the one from the
  // signal come out alike; a plain value passes through untouched.
  while (value.canConvert<QDBusVariant>() && value.userType() == qMetaTypeId<QDBusVariant>())
    value = value.value<QDBusVariant>().variant();
  return value;
}

} // namespace

Appearance::Appearance(QObject* parent) : Appearance(QDBusConnection::sessionBus(), parent) {}

Appearance::Appearance(QDBusConnection bus, QObject* parent) : QObject(parent) {
  if (!bus.isConnected()) {
    Log::app().notice("no session bus: light colours");
    return;
  }
  // Subscribing comes before the read, so a change made while the read is under way is not missed.
  bus.connect(service, objectPath, interface, QStringLiteral("SettingChanged"), this,
              SLOT(settingChanged(QString, QString, QDBusVariant)));
  read(bus);
}

void Appearance::read(QDBusConnection bus) {
  auto call = QDBusMessage::createMethodCall(service, objectPath, interface, QStringLiteral("Read"));
  call << group << colorScheme;
  auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(call), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* finished) {
    finished->deleteLater();
    const QDBusPendingReply<QVariant> reply = *finished;
    if (reply.isError()) {
      Log::app().info("no appearance setting ({}): light colours", pub(reply.error().name().toStdString()));
      return;
    }
    if (!changed_) setScheme(reply.value());
  });
}

void Appearance::settingChanged(const QString& changedGroup, const QString& key, const QDBusVariant& value) {
  if (changedGroup != group || key != colorScheme) return;
  changed_ = true;
  setScheme(value.variant());
}

void Appearance::setScheme(const QVariant& value) {
  bool ok = false;
  // The left side of && runs first, so ok is set before it is tested. A value that is no number
  // gives 0 with ok false and counts as light.
  const bool dark = unwrapped(value).toUInt(&ok) == preferDark && ok;
  if (dark == dark_) return;
  dark_ = dark;
  Q_EMIT darkChanged();
}

} // namespace velmora
