#pragma once

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusVariant>
#include <QObject>

#include <optional>

namespace velmora::test {

// The desktop's settings portal on the test bus, answering for the
// appearance's colour scheme (0 no preference, 1 dark, 2 light) and
// announcing its changes as the portal does.
class FakeSettingsPortal : public QObject, protected QDBusContext {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")

public:
  // Without a scheme the portal knows no such setting.
  explicit FakeSettingsPortal(std::optional<uint> scheme);
  ~FakeSettingsPortal() override;

  void change(const QString& group, const QString& key, uint value);
  void changeScheme(uint scheme);

public Q_SLOTS:
  QDBusVariant Read(const QString& group, const QString& key);

private:
  QString connectionName_;
  QDBusConnection bus_;
  std::optional<uint> scheme_;
};

} // namespace velmora::test
