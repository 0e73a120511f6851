#pragma once

#include "app/services/NotificationPermission.h"
#include "core/notifications/NotificationCategory.h"
#include "core/notifications/NotificationKind.h"
#include "core/notifications/NotificationResponse.h"

#include <QDBusConnection>
#include <QObject>
#include <QString>

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>

class QDBusPendingCallWatcher;

namespace velmora {

// The bridge to the desktop's notification server (org.freedesktop.
// Notifications): delivers notifications with their buttons and hands the
// user's answers to our own notifications to one callback.
//
// Each button's action key is our action identifier; "default" stands for a
// click on the notification itself. A notification replaces the one shown
// earlier under the same identifier.
class Notifications : public QObject {
  Q_OBJECT

public:
  // The identifier the answered notification was delivered under, and the answer.
  using ResponseHandler = std::function<void(const std::string& identifier, const NotificationResponse&)>;
  using PermissionHandler = std::function<void(NotificationPermission)>;
  using Delivered = std::function<void()>;

  explicit Notifications(QDBusConnection bus = QDBusConnection::sessionBus(), QObject* parent = nullptr);

  // Listens for the server's answers; called once, after construction.
  void activate();

  // Each handler is called later on the main thread, unless this object is gone.
  void permission(PermissionHandler handler);
  // Nothing to ask on Linux: the same answer as permission().
  void requestAuthorization(PermissionHandler handler);

  // Never fails: a refusal is logged. `delivered` runs once the server has
  // accepted or refused.
  void deliver(const NotificationKind& kind, Delivered delivered = {});
  void deliver(const std::string& identifier, NotificationCategory category, const std::string& title,
               const std::string& body, Delivered delivered = {});

  void setOnResponse(ResponseHandler handler) { onResponse_ = std::move(handler); }

private Q_SLOTS:
  void actionInvoked(uint id, const QString& actionKey);
  void notificationClosed(uint id, uint reason);
  void serverChanged();

private:
  struct Request {
    NotificationCategory category;
    QString title;
    QString body;
    Delivered delivered;
  };

  bool connected() const { return bus_.isConnected(); }
  void send(const std::string& identifier);
  void sent(const std::string& identifier, QDBusPendingCallWatcher* call);
  void readCapabilities();
  void later(std::function<void()> work);

  QDBusConnection bus_;
  ResponseHandler onResponse_ = [](const std::string&, const NotificationResponse&) {};
  // Per identifier, the deliveries waiting; the first is with the server.
  // Kept in line so that each learns the id the one before it was given.
  std::map<std::string, std::deque<Request>> queued_;
  // The server's id of the notification shown for each identifier.
  std::map<std::string, std::uint32_t> shownIds_;
  // The identifier of each notification of ours that is shown.
  std::map<std::uint32_t, std::string> ours_;
  bool bodyMarkup_ = false;
};

} // namespace velmora
