#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>

namespace velmora::test {

// The desktop's accessibility bus launcher on the test's session bus, as a
// screen reader finds it: it names the session bus itself as the
// accessibility bus, so that an application started with
// QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 shows its controls there.
class FakeAccessibilityBus : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.a11y.Bus")

public:
  FakeAccessibilityBus();
  ~FakeAccessibilityBus() override;

public Q_SLOTS:
  QString GetAddress();

private:
  QDBusConnection bus_;
};

} // namespace velmora::test
