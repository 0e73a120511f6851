/*
 * Turns the login manager's D-Bus signals into Qt signals and keeps an optional descriptor that
 * delays sleep. The descriptor is asked for asynchronously, and a generation number ties each
 * answer to its request.
 */
#include "app/services/SleepMonitor.h"

#include "core/foundation/Log.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

namespace velmora {
namespace {

const QString service = QStringLiteral("org.freedesktop.login1");
const QString path = QStringLiteral("/org/freedesktop/login1");
const QString manager = QStringLiteral("org.freedesktop.login1.Manager");

} // namespace

SleepMonitor::SleepMonitor(QDBusConnection bus, QObject* parent) : QObject(parent), bus_(std::move(bus)) {
  // The chain stops at the first failure, which is only logged; the object stays usable. The slot
  // signatures are matched at run time as text, so renaming a slot means changing these strings
  // too.
  const bool listening =
      bus_.isConnected() &&
      bus_.connect(service, path, manager, "PrepareForSleep", this, SLOT(prepareForSleep(bool))) &&
      bus_.connect(service, path, manager, "PrepareForShutdown", this, SLOT(prepareForShutdown(bool)));
  if (!listening) Log::app().notice("sleep and wake unavailable: no system bus");
}

void SleepMonitor::prepareForSleep(bool sleeping) {
  if (sleeping)
    Q_EMIT goingToSleep();
  else
    Q_EMIT woke();
}

void SleepMonitor::prepareForShutdown(bool stopping) {
  if (stopping) Q_EMIT shuttingDown();
}

void SleepMonitor::takeSleepDelay() {
  if (delay_ || !bus_.isConnected()) return;
  const auto generation = ++delayGeneration_;
  auto call = QDBusMessage::createMethodCall(service, path, manager, QStringLiteral("Inhibit"));
  call << QStringLiteral("sleep") << QStringLiteral("velmora")
       << QStringLiteral("A running recording is saved before sleep") << QStringLiteral("delay");
  auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, generation] {
    watcher->deleteLater();
    const QDBusPendingReply<QDBusUnixFileDescriptor> reply = *watcher;
    // An ask numbered 1 followed by a release leaves the counter at 2, so the late answer is
    // dropped and its descriptor closes with the reply.
    if (generation != delayGeneration_) return;
    if (reply.isError()) {
      Log::app().notice("sleep is not delayed for a running recording: {}",
                        pub(reply.error().name().toStdString()));
      return;
    }
    delay_ = reply.value();
    Q_EMIT sleepDelayChanged();
  });
}

void SleepMonitor::releaseSleepDelay() {
  ++delayGeneration_;
  if (!delay_) return;
  // Destroying the last copy of the descriptor closes it, which is what ends the delay.
  delay_.reset();
  Q_EMIT sleepDelayChanged();
}

} // namespace velmora
