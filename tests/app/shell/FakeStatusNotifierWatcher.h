#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QStringList>

namespace velmora::test {

// The desktop's tray host as the freedesktop status-notifier protocol has
// it, on the test's session bus: with it, an application under X finds a
// system tray. Records the items that register.
class FakeStatusNotifierWatcher : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
  Q_PROPERTY(bool IsStatusNotifierHostRegistered READ hostRegistered)
  Q_PROPERTY(int ProtocolVersion READ protocolVersion)
  Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ items)

public:
  FakeStatusNotifierWatcher();
  ~FakeStatusNotifierWatcher() override;

  bool hostRegistered() const { return true; }
  int protocolVersion() const { return 0; }
  QStringList items() const { return items_; }

public Q_SLOTS:
  void RegisterStatusNotifierItem(const QString& service);
  void RegisterStatusNotifierHost(const QString& service);

Q_SIGNALS:
  void StatusNotifierItemRegistered(const QString& service);

private:
  QDBusConnection bus_;
  QStringList items_;
};

} // namespace velmora::test
