#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QStringList>

namespace velmora::test {

// The desktop's file manager on the test bus, taking what it is asked to show.
class FakeFileManager : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")

public:
  FakeFileManager();
  ~FakeFileManager() override;

  QStringList shown;

public Q_SLOTS:
  void ShowItems(const QStringList& uris, const QString&) { shown += uris; }

private:
  QDBusConnection bus_;
};

} // namespace velmora::test
