/*
 * Sends desktop notifications over the session bus and routes the server's answers back by
 * identifier. A delivery joins its identifier's queue, and only the front request is with the
 * server; its reply records the server's id and releases the next request. Two maps, identifier to
 * id and id to identifier, let a later delivery replace the one shown and let incoming signals be
 * matched to notifications sent from here. Both maps hold only for the current server and are
 * emptied when the bus name changes owner. Calls are asynchronous, and their replies arrive
 * through the event loop.
 */
#include "app/services/Notifications.h"

#include "app/design/InstalledIcons.h"
#include "app/values/QtValues.h"
#include "core/foundation/Installation.h"
#include "core/foundation/Log.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QStringList>
#include <QVariantMap>

namespace velmora {

namespace {
const QString service = QStringLiteral("org.freedesktop.Notifications");
const QString objectPath = QStringLiteral("/org/freedesktop/Notifications");
const QString interface = QStringLiteral("org.freedesktop.Notifications");
// The action key a server reports for a click on the notification itself.
constexpr std::string_view defaultActionKey = "default";
const QString applicationName = QStringLiteral("velmora");

// What ties a notification to the application's desktop entry and icon.
QVariantMap hints() { return {{QStringLiteral("desktop-entry"), qtText(Installation::applicationId)}}; }

// The desktop shows the summary in bold above the body, so a body that
// begins with the summary is shown from where it goes on: "Plaud session
// expired" over "Log in to keep syncing.", not over the sentence again.
QString bodyBelow(const QString& title, const QString& body) {
  for (const auto* separator : {": ", ". "}) {
    const auto lead = title + QLatin1String(separator);
    // Strictly longer, so that `rest` has a first character to capitalise. Title "Upload failed"
    // with body "Upload failed: disk full" gives the lead "Upload failed: " and the result "Disk
    // full".
    if (body.size() > lead.size() && body.startsWith(lead)) {
      auto rest = body.mid(lead.size());
      rest[0] = rest[0].toUpper();
      return rest;
    }
  }
  return body;
}

QStringList actionList(NotificationCategory category) {
  // A flat list in which keys and labels alternate, as Notify expects: two category actions make
  // six strings, the default pair first.
  QStringList list{qtText(defaultActionKey), QString()};
  for (auto action : actions(category)) list << qtText(rawValue(action)) << qtText(title(action));
  return list;
}

void logResponse(const NotificationResponse& response) {
  if (std::holds_alternative<NotificationResponse::Opened>(response.value()))
    Log::app().info("notification opened");
  else if (auto* action = std::get_if<NotificationResponse::Action>(&response.value()))
    Log::app().info("notification action: {}", pub(rawValue(action->action)));
  else
    Log::app().info("notification dismissed");
}
} // namespace

Notifications::Notifications(QDBusConnection bus, QObject* parent) : QObject(parent), bus_(std::move(bus)) {}

void Notifications::activate() {
  if (!connected()) {
    Log::app().notice("notifications unavailable: no session bus");
    return;
  }
  // SLOT() names the slots as text looked up at run time, so a changed slot name or parameter list
  // still compiles but no longer connects.
  bus_.connect(service, objectPath, interface, QStringLiteral("ActionInvoked"), this,
               SLOT(actionInvoked(uint, QString)));
  bus_.connect(service, objectPath, interface, QStringLiteral("NotificationClosed"), this,
               SLOT(notificationClosed(uint, uint)));
  auto* watcher = new QDBusServiceWatcher(service, bus_, QDBusServiceWatcher::WatchForOwnerChange, this);
  connect(watcher, &QDBusServiceWatcher::serviceOwnerChanged, this, &Notifications::serverChanged);
  // The watcher reports only later changes of owner, so a server already running is asked here.
  readCapabilities();
}

void Notifications::permission(PermissionHandler handler) {
  // Queued even though the answer is known, so the handler never runs inside this call.
  if (!connected()) return later([handler] { handler(NotificationPermission::unavailable); });
  auto call = bus_.asyncCall(
      QDBusMessage::createMethodCall(service, objectPath, interface, QStringLiteral("GetServerInformation")));
  auto* watcher = new QDBusPendingCallWatcher(call, this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this, [handler](QDBusPendingCallWatcher* answer) {
    answer->deleteLater();
    handler(answer->isError() ? NotificationPermission::unavailable : NotificationPermission::allowed);
  });
}

void Notifications::requestAuthorization(PermissionHandler handler) { permission(std::move(handler)); }

void Notifications::deliver(const NotificationKind& kind, Delivered delivered) {
  deliver(kind.identifier(), kind.category(), kind.title(), kind.body(), std::move(delivered));
}

void Notifications::deliver(const std::string& identifier, NotificationCategory category,
                            const std::string& title, const std::string& body, Delivered delivered) {
  if (!connected()) {
    // Without a bus nothing is sent, yet `delivered` still runs, so a caller waiting for it goes
    // on.
    if (delivered) later(std::move(delivered));
    return;
  }
  auto& queue = queued_[identifier];
  queue.push_back({category, qtText(title), bodyBelow(qtText(title), qtText(body)), std::move(delivered)});
  // A size of 1 means nothing was in flight for this identifier. Otherwise sent() sends this
  // request once those ahead of it are answered.
  if (queue.size() == 1) send(identifier);
}

void Notifications::send(const std::string& identifier) {
  // The request stays at the front until the reply comes: a non-empty queue is what marks a call
  // in flight.
  const Request& request = queued_.at(identifier).front();
  const auto shown = shownIds_.find(identifier);
  auto message = QDBusMessage::createMethodCall(service, objectPath, interface, QStringLiteral("Notify"));
  // Id 0 asks for a new notification, any other replaces that one. The explicit integer types fix
  // the D-Bus signature, and the final -1 leaves the expiry time to the server. The body is
  // escaped only for a server that reads markup, so that a "<" in it shows as text.
  message << applicationName << uint(shown == shownIds_.end() ? 0 : shown->second)
          << InstalledIcons::application() << request.title
          << (bodyMarkup_ ? request.body.toHtmlEscaped() : request.body) << actionList(request.category)
          << hints() << qint32(-1);
  auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(message), this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this,
          [this, identifier](QDBusPendingCallWatcher* call) { sent(identifier, call); });
}

void Notifications::sent(const std::string& identifier, QDBusPendingCallWatcher* call) {
  call->deleteLater();
  auto queue = queued_.find(identifier);
  Request request = std::move(queue->second.front());
  queue->second.pop_front();

  QDBusPendingReply<uint> reply = *call;
  if (reply.isError()) {
    Log::app().error("cannot deliver a notification: {}", reply.error().message().toStdString());
  } else {
    const std::uint32_t id = reply.value();
    // The server may answer with a new id instead of the replaced one: if 7 was shown and 9 comes
    // back, signals for 7 no longer count. After an error both maps stay as they were.
    if (auto shown = shownIds_.find(identifier); shown != shownIds_.end() && shown->second != id)
      ours_.erase(shown->second);
    shownIds_[identifier] = id;
    ours_[id] = identifier;
    Log::app().info("notification delivered: {}", pub(name(request.category)));
  }

  if (queue->second.empty())
    queued_.erase(queue);
  else
    send(identifier);
  // Runs last because the callback may call deliver() for the same identifier. Before the queue
  // was settled, that request would be sent by deliver() and again by the branch above.
  if (request.delivered) request.delivered();
}

// Servers send signals to every listener: only answers to notifications of
// ours count.
void Notifications::actionInvoked(uint id, const QString& actionKey) {
  const auto found = ours_.find(id);
  if (found == ours_.end()) return;
  // A copy, since the handler may cause the map entry to go while it still uses the identifier.
  const std::string identifier = found->second;
  const auto response = NotificationResponse::fromIdentifiers(actionKey.toStdString(), defaultActionKey);
  logResponse(response);
  onResponse_(identifier, response);
}

// A closed notification cannot be replaced any more; its id may be given to
// another application's later.
void Notifications::notificationClosed(uint id, uint) {
  const auto found = ours_.find(id);
  if (found == ours_.end()) return;
  // The close reason is ignored and the response handler is not told.
  if (auto shown = shownIds_.find(found->second); shown != shownIds_.end() && shown->second == id)
    shownIds_.erase(shown);
  ours_.erase(found);
}

// A new server numbers its notifications afresh.
void Notifications::serverChanged() {
  // `queued_` is left alone: calls in flight still end in sent(), which takes the front of their
  // queue without checking that it exists.
  shownIds_.clear();
  ours_.clear();
  bodyMarkup_ = false;
  readCapabilities();
}

void Notifications::readCapabilities() {
  auto call = bus_.asyncCall(
      QDBusMessage::createMethodCall(service, objectPath, interface, QStringLiteral("GetCapabilities")));
  auto* watcher = new QDBusPendingCallWatcher(call, this);
  connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* answer) {
    answer->deleteLater();
    QDBusPendingReply<QStringList> reply = *answer;
    // After an error the flag keeps its value, and bodies go out unescaped while it is false.
    if (!reply.isError()) bodyMarkup_ = reply.value().contains(QStringLiteral("body-markup"));
  });
}

void Notifications::later(std::function<void()> work) {
  QMetaObject::invokeMethod(this, std::move(work), Qt::QueuedConnection);
}

} // namespace velmora
