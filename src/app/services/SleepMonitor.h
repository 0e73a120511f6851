#pragma once

#include <QDBusConnection>
#include <QDBusUnixFileDescriptor>
#include <QObject>

#include <cstdint>
#include <optional>

namespace velmora {

// Tells when the machine goes to sleep, when it wakes and when it shuts
// down, from the login manager's signals on the system bus, and holds the
// login manager's delay of sleep while a recording may still need saving.
class SleepMonitor : public QObject {
  Q_OBJECT

public:
  explicit SleepMonitor(QDBusConnection bus = QDBusConnection::systemBus(), QObject* parent = nullptr);

  // Asks the login manager to wait for us before the machine sleeps. The
  // delay lasts until releaseSleepDelay(), or until the login manager's own
  // limit runs out.
  void takeSleepDelay();
  // Lets the machine sleep; also cancels a delay still being asked for.
  void releaseSleepDelay();
  bool holdsSleepDelay() const { return delay_.has_value(); }

Q_SIGNALS:
  void goingToSleep();
  void woke();
  void shuttingDown();
  // A delay asked for was granted or refused.
  void sleepDelayChanged();

private Q_SLOTS:
  void prepareForSleep(bool sleeping);
  void prepareForShutdown(bool stopping);

private:
  QDBusConnection bus_;
  // The login manager holds the sleep back while this descriptor is open.
  std::optional<QDBusUnixFileDescriptor> delay_;
  // Counts the asks and releases: an answer that comes after a release is dropped.
  std::uint64_t delayGeneration_ = 0;
};

} // namespace velmora
