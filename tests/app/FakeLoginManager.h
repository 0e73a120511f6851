#pragma once

#include <QDBusConnection>
#include <QString>

namespace velmora::test {

// The login manager on the test bus (standing in for the system bus): owns
// its name and announces sleep and wake as logind does.
class FakeLoginManager {
public:
  FakeLoginManager();
  ~FakeLoginManager();
  FakeLoginManager(const FakeLoginManager&) = delete;
  FakeLoginManager& operator=(const FakeLoginManager&) = delete;

  void prepareForSleep(bool sleeping);

private:
  QString connectionName_;
  QDBusConnection bus_;
};

} // namespace velmora::test
