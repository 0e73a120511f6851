/*
 * Stands in for logind on the bus named by the system bus variable. Inhibit hands the caller the
 * write end of a pipe and keeps the read end, and the state of that pipe later tells whether the
 * lock is still held. Sleep and shutdown are announced as signals carrying one boolean.
 */
#include "FakeLoginManager.h"

#include <QDBusMessage>

#include <poll.h>
#include <unistd.h>

namespace velmora::test {

namespace {
const QString service = QStringLiteral("org.freedesktop.login1");
const QString path = QStringLiteral("/org/freedesktop/login1");
} // namespace

FakeLoginManagerObject::~FakeLoginManagerObject() {
  // Only the read ends are left to close here; Inhibit has already closed its own write ends.
  for (const auto& lock : locks) ::close(lock.readEnd);
}

QDBusUnixFileDescriptor FakeLoginManagerObject::Inhibit(const QString& what, const QString&, const QString&,
                                                        const QString& mode) {
  int ends[2];
  // A failed pipe yields an invalid descriptor and records no lock.
  if (::pipe(ends) != 0) return {};
  // Our write end is closed below, because the pipe hangs up only when no copy of that end remains
  // open.
  locks.push_back({what, mode, ends[0]});
  // The reply carries its own copy of the descriptor.
  QDBusUnixFileDescriptor handed(ends[1]);
  ::close(ends[1]);
  return handed;
}

FakeLoginManager::FakeLoginManager()
    : connectionName_(QStringLiteral("fake-login1")),
      bus_(QDBusConnection::connectToBus(qEnvironmentVariable("DBUS_SYSTEM_BUS_ADDRESS"), connectionName_)),
      manager_(std::make_unique<FakeLoginManagerObject>()) {
  bus_.registerObject(path, manager_.get(), QDBusConnection::ExportAllSlots);
  bus_.registerService(service);
}

FakeLoginManager::~FakeLoginManager() {
  bus_.unregisterService(service);
  bus_.unregisterObject(path);
  QDBusConnection::disconnectFromBus(connectionName_);
}

void FakeLoginManager::prepareForSleep(bool sleeping) {
  announce(QStringLiteral("PrepareForSleep"), sleeping);
}

void FakeLoginManager::prepareForShutdown(bool stopping) {
  announce(QStringLiteral("PrepareForShutdown"), stopping);
}

void FakeLoginManager::announce(const QString& signal, bool value) {
  auto message = QDBusMessage::createSignal(path, QStringLiteral("org.freedesktop.login1.Manager"), signal);
  message << value;
  bus_.send(message);
}

std::vector<QString> FakeLoginManager::locksGranted() const {
  std::vector<QString> granted;
  for (const auto& lock : manager_->locks) granted.push_back(lock.what + " " + lock.mode);
  return granted;
}

// Released locks stay in the list, so after two grants and one release locksGranted has two
// entries and this returns 1.
int FakeLoginManager::locksHeld() const {
  int held = 0;
  for (const auto& lock : manager_->locks) {
    // No events are requested since poll reports POLLHUP regardless, and the zero timeout makes
    // this a check that never waits.
    pollfd watched{lock.readEnd, 0, 0};
    // The holder's end closed: the pipe hangs up.
    const bool released = ::poll(&watched, 1, 0) == 1 && (watched.revents & POLLHUP);
    if (!released) ++held;
  }
  return held;
}

} // namespace velmora::test
