#pragma once

#include <QDBusConnection>
#include <QObject>

namespace velmora {

// Tells when the machine goes to sleep and when it wakes, from the login
// manager's PrepareForSleep signal on the system bus.
class SleepMonitor : public QObject {
  Q_OBJECT

public:
  explicit SleepMonitor(QDBusConnection bus = QDBusConnection::systemBus(), QObject* parent = nullptr);

Q_SIGNALS:
  void goingToSleep();
  void woke();

private Q_SLOTS:
  void prepareForSleep(bool sleeping);
};

} // namespace velmora
