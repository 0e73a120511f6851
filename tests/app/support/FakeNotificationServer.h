#pragma once

#include <QDBusConnection>
#include <QDBusContext>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

#include <cstdint>
#include <map>
#include <vector>

namespace velmora::test {

// A notification server on the test bus: records what it is sent, shows
// notifications under ids of its own (a replaced one keeps its id), and
// answers for a user who clicks or closes them.
class FakeNotificationServer : public QObject, protected QDBusContext {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
  struct Notification {
    QString appName;
    uint replacesId = 0;
    QString summary;
    QString body;
    QStringList actions;
    uint id = 0;
    QString appIcon;
    QVariantMap hints;
  };

  // `firstId`: the id the first notification gets, as a restarted server
  // would count again.
  explicit FakeNotificationServer(uint firstId = 1, QStringList capabilities = {"actions", "body"});
  ~FakeNotificationServer() override;

  const std::vector<Notification>& received() const { return received_; }
  // The notifications on screen, by id.
  const std::map<uint, Notification>& shown() const { return shown_; }
  // Each later Notify is answered with an error.
  void refuse() { refusing_ = true; }

  // What the server sends when the user answers.
  void invoke(uint id, const QString& actionKey);
  void close(uint id, uint reason = 2);

public Q_SLOTS:
  uint Notify(const QString& appName, uint replacesId, const QString& appIcon, const QString& summary,
              const QString& body, const QStringList& actions, const QVariantMap& hints, int expireTimeout);
  QStringList GetCapabilities();
  QString GetServerInformation(QString& vendor, QString& version, QString& specVersion);
  void CloseNotification(uint id);

private:
  void signal(const QString& name, const QVariantList& arguments);

  QString connectionName_;
  QDBusConnection bus_;
  QStringList capabilities_;
  uint nextId_;
  bool refusing_ = false;
  std::vector<Notification> received_;
  std::map<uint, Notification> shown_;
};

// Sends a signal in the server's name from a connection that is not the
// server: what another program on the bus could do.
void sendImpostorSignal(const QString& name, const QVariantList& arguments);

} // namespace velmora::test
