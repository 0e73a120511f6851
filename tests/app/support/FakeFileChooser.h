#pragma once

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusObjectPath>
#include <QObject>
#include <QStringList>
#include <QThread>
#include <QVariantMap>

#include <mutex>
#include <vector>

namespace velmora::test {

// The portal's file chooser on the test bus, in a thread of its own (the
// caller waits for its reply), answering each request with `code` and
// `uris` as the portal does: a Response signal on the request's path.
class FakeFileChooser : public QObject, protected QDBusContext {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.FileChooser")
  // Folders can be picked from version 3 on.
  Q_PROPERTY(uint version READ version CONSTANT)

public:
  struct Asked {
    QString parent;
    QString title;
    QVariantMap options;
    // The first filter: its name and globs.
    QString filterName;
    QStringList patterns;
  };

  FakeFileChooser(uint code, QStringList uris, uint version = 4);
  ~FakeFileChooser() override;

  std::vector<Asked> asked() const;
  uint version() const { return version_; }

public Q_SLOTS:
  QDBusObjectPath OpenFile(const QString& parent, const QString& title, const QVariantMap& options);

private:
  QDBusConnection bus_;
  QThread thread_;
  const uint code_;
  const QStringList uris_;
  const uint version_;
  mutable std::mutex mutex_;
  std::vector<Asked> asked_;
};

} // namespace velmora::test
