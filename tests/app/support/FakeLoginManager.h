#pragma once

#include <QDBusConnection>
#include <QDBusUnixFileDescriptor>
#include <QObject>
#include <QString>

#include <memory>
#include <vector>

namespace velmora::test {

// The manager object of the fake login manager: grants inhibitor locks as
// logind does, each a pipe whose other end it keeps, so that it sees when
// the holder lets go.
class FakeLoginManagerObject : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")

public:
  struct Lock {
    QString what;
    QString mode;
    int readEnd;
  };

  ~FakeLoginManagerObject() override;

  std::vector<Lock> locks;

public Q_SLOTS:
  QDBusUnixFileDescriptor Inhibit(const QString& what, const QString& who, const QString& why,
                                  const QString& mode);
};

// The login manager on the test bus (standing in for the system bus): owns
// its name, announces sleep, wake and shutdown as logind does, and grants
// inhibitor locks.
class FakeLoginManager {
public:
  FakeLoginManager();
  ~FakeLoginManager();
  FakeLoginManager(const FakeLoginManager&) = delete;
  FakeLoginManager& operator=(const FakeLoginManager&) = delete;

  void prepareForSleep(bool sleeping);
  void prepareForShutdown(bool stopping);

  // Every lock granted, as what and mode ("sleep delay").
  std::vector<QString> locksGranted() const;
  // The locks granted whose holder has not let go yet.
  int locksHeld() const;

private:
  void announce(const QString& signal, bool value);

  QString connectionName_;
  QDBusConnection bus_;
  std::unique_ptr<FakeLoginManagerObject> manager_;
};

} // namespace velmora::test
