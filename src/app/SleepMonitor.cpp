/*
 * Turns the login manager's one sleep signal, whose flag is true before sleep and false after
 * waking, into two Qt signals; when it cannot listen, it logs a notice and neither signal comes.
 */
#include "app/SleepMonitor.h"

#include "core/foundation/Log.h"

namespace velmora {

SleepMonitor::SleepMonitor(QDBusConnection bus, QObject* parent) : QObject(parent) {
  const bool listening = bus.isConnected() && bus.connect("org.freedesktop.login1", "/org/freedesktop/login1",
                                                          "org.freedesktop.login1.Manager", "PrepareForSleep",
                                                          this, SLOT(prepareForSleep(bool)));
  if (!listening) Log::app().notice("sleep and wake unavailable: no system bus");
}

void SleepMonitor::prepareForSleep(bool sleeping) {
  if (sleeping)
    Q_EMIT goingToSleep();
  else
    Q_EMIT woke();
}

} // namespace velmora
