/*
 * Operates the user interface of another process over D-Bus through the AT-SPI interfaces. The
 * process id leads to the application's bus connection; from its root node the tree is walked
 * breadth first, and the nodes found can be read, pressed or filled. Only the connection's name is
 * kept, so each search asks the application afresh, and a Node is just an address that may have
 * gone stale. A failed call turns into an empty, false or -1 result instead of an error, which
 * lets waitFor simply try again.
 */
#include "AccessibleApp.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDBusVariant>
#include <QTest>

#include <deque>
#include <functional>
#include <utility>
#include <vector>

namespace velmora::test {

namespace {

const QString rootPath = QStringLiteral("/org/a11y/atspi/accessible/root");
const QString accessibleInterface = QStringLiteral("org.a11y.atspi.Accessible");
// Deeper than any view of the application nests its controls.
constexpr int depthLimit = 40;

// Blocks the calling thread for up to 5 s without running its event loop, so the node has to
// belong to another process or thread. Errors and timeouts come back as a message too: check that
// its type is ReplyMessage before reading the arguments.
QDBusMessage call(const AccessibleApp::Node& node, const QString& interface, const QString& method,
                  const QVariantList& arguments = {}) {
  auto message = QDBusMessage::createMethodCall(node.service, node.path, interface, method);
  message.setArguments(arguments);
  return QDBusConnection::sessionBus().call(message, QDBus::Block, 5000);
}

// A node that fails to answer, for instance because it vanished during a walk, counts as having no
// children.
std::vector<AccessibleApp::Node> children(const AccessibleApp::Node& node) {
  const auto reply = call(node, accessibleInterface, QStringLiteral("GetChildren"));
  std::vector<AccessibleApp::Node> found;
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return found;
  // The const matters: QDBusArgument reads through its const overloads and writes through the
  // others. The reply is an array of structures, each a service name and an object path, and each
  // has to be opened and closed in turn.
  const auto list = reply.arguments().front().value<QDBusArgument>();
  list.beginArray();
  while (!list.atEnd()) {
    QString service;
    QDBusObjectPath path;
    list.beginStructure();
    list >> service >> path;
    list.endStructure();
    found.push_back({service, path.path()});
  }
  list.endArray();
  return found;
}

// Reads both forms of reply: a property arrives wrapped in a D-Bus variant, the result of a method
// such as GetRoleName as a plain string.
QString text(const QDBusMessage& reply) {
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return {};
  const auto value = reply.arguments().front();
  return value.canConvert<QDBusVariant>() ? value.value<QDBusVariant>().variant().toString()
                                          : value.toString();
}

QString name(const AccessibleApp::Node& node) {
  return text(call(node, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"),
                   {accessibleInterface, QStringLiteral("Name")}));
}

// Bits of the first word of a node's state set.
constexpr uint enabledBit = 1u << 8;
constexpr uint focusedBit = 1u << 12;
constexpr uint showingBit = 1u << 25;

bool hasState(const AccessibleApp::Node& node, uint bit) {
  const auto reply = call(node, accessibleInterface, QStringLiteral("GetState"));
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return false;
  // The state set comes as a list of 32-bit words. Only the first is looked at, so a state
  // numbered 32 or higher cannot be tested with this function.
  const auto words = qdbus_cast<QList<uint>>(reply.arguments().front());
  return !words.isEmpty() && (words.front() & bit) != 0;
}

// On screen, as the state set's "showing" bit says.
bool showing(const AccessibleApp::Node& node) { return hasState(node, showingBit); }

QString roleName(const AccessibleApp::Node& node) {
  return text(call(node, accessibleInterface, QStringLiteral("GetRoleName")));
}

// Visits every node breadth first with its depth until `visit` returns true.
void walk(const AccessibleApp::Node& root,
          const std::function<bool(const AccessibleApp::Node&, int)>& visit) {
  // No record of visited nodes is kept; the depth limit is what ends the walk if a node should
  // turn up again below itself.
  std::deque<std::pair<AccessibleApp::Node, int>> queue{{root, 0}};
  while (!queue.empty()) {
    // A copy, since the next line destroys the element in the queue.
    auto [node, depth] = queue.front();
    queue.pop_front();
    if (visit(node, depth)) return;
    if (depth == depthLimit) continue;
    for (auto& child : children(node)) queue.emplace_back(std::move(child), depth + 1);
  }
}

} // namespace

AccessibleApp::AccessibleApp(qint64 pid) : pid_(pid) {}

std::optional<QString> AccessibleApp::service() {
  // Once found, the name is used for good; an application started anew needs a new AccessibleApp.
  if (service_) return service_;
  auto* bus = QDBusConnection::sessionBus().interface();
  for (const auto& name : bus->registeredServiceNames().value()) {
    // Unique connection names begin with a colon. The well-known names are passed over, as they
    // are only further names for such connections.
    if (!name.startsWith(':') || bus->servicePid(name).value() != pid_) continue;
    // One process may hold several connections; the right one is the one whose root node answers.
    const auto reply = call({name, rootPath}, accessibleInterface, QStringLiteral("GetChildren"));
    if (reply.type() == QDBusMessage::ReplyMessage) return service_ = name;
  }
  return std::nullopt;
}

std::optional<AccessibleApp::Node> AccessibleApp::find(const QString& role, const QString& name) {
  const auto app = service();
  if (!app) return std::nullopt;
  std::optional<Node> found;
  walk({*app, rootPath}, [&](const Node& node, int) {
    // Each test costs a call to the application, so the role and the state are asked only of nodes
    // whose name matches. The function needs its full name here because the parameter hides it.
    if (velmora::test::name(node) == name && roleName(node) == role && showing(node)) found = node;
    return found.has_value();
  });
  return found;
}

std::optional<AccessibleApp::Node> AccessibleApp::waitFor(const QString& role, const QString& name,
                                                          std::chrono::milliseconds patience) {
  // Keeps the result of the last attempt, so the outcome of the wait itself can be ignored. The
  // patience is looked at between attempts, and a slow walk can overrun it.
  std::optional<Node> found;
  (void)QTest::qWaitFor([&] { return (found = find(role, name)).has_value(); },
                        static_cast<int>(patience.count()));
  return found;
}

void AccessibleApp::press(const Node& node) {
  auto message = QDBusMessage::createMethodCall(
      node.service, node.path, QStringLiteral("org.a11y.atspi.Action"), QStringLiteral("DoAction"));
  // The index of the node's first action.
  message.setArguments({0});
  QDBusConnection::sessionBus().asyncCall(message);
}

// Replaces the whole text. True only if the application answered and reported success.
bool AccessibleApp::setText(const Node& node, const QString& value) {
  const auto reply =
      call(node, QStringLiteral("org.a11y.atspi.EditableText"), QStringLiteral("SetTextContents"), {value});
  return reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty() &&
         reply.arguments().front().toBool();
}

// Also false when the node does not answer.
bool AccessibleApp::enabled(const Node& node) { return hasState(node, enabledBit); }

bool AccessibleApp::focus(const Node& node) {
  const auto reply = call(node, QStringLiteral("org.a11y.atspi.Component"), QStringLiteral("GrabFocus"));
  return reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty() &&
         reply.arguments().front().toBool();
}

std::optional<AccessibleApp::Node> AccessibleApp::focusedNode() {
  const auto app = service();
  if (!app) return std::nullopt;
  // Every scope around the focused control counts as focused too: the
  // deepest one is the control.
  std::optional<Node> found;
  // Breadth first means that a later match is never less deep than an earlier one, so overwriting
  // leaves the deepest. The visitor returns false throughout to have the whole tree read.
  walk({*app, rootPath}, [&](const Node& node, int) {
    if (hasState(node, focusedBit) && showing(node)) found = node;
    return false;
  });
  return found;
}

QString AccessibleApp::focused() {
  const auto node = focusedNode();
  return node ? roleName(*node) + QStringLiteral(": ") + velmora::test::name(*node) : QString();
}

// The coordinate type has to be sent as an unsigned integer, hence 0u: a plain 0 would give the
// call another D-Bus signature. Without an answer the rectangle is empty.
QRect AccessibleApp::extents(const Node& node) {
  // Screen coordinates.
  const auto reply =
      call(node, QStringLiteral("org.a11y.atspi.Component"), QStringLiteral("GetExtents"), {0u});
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return {};
  const auto box = reply.arguments().front().value<QDBusArgument>();
  int x = 0, y = 0, width = 0, height = 0;
  box.beginStructure();
  box >> x >> y >> width >> height;
  box.endStructure();
  return {x, y, width, height};
}

int AccessibleApp::rowCount(const Node& node) {
  const auto reply = call(node, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"),
                          {QStringLiteral("org.a11y.atspi.Table"), QStringLiteral("NRows")});
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return -1;
  return reply.arguments().front().value<QDBusVariant>().variant().toInt();
}

QString AccessibleApp::dump() {
  const auto app = service();
  if (!app) return QStringLiteral("no accessible application");
  QString lines;
  // Lists nodes that are not on screen as well, unlike find, so a control that exists but is
  // hidden can be recognised. A node at depth 3 is indented by six spaces.
  walk({*app, rootPath}, [&](const Node& node, int depth) {
    lines +=
        QString(depth * 2, ' ') + roleName(node) + QStringLiteral(": ") + velmora::test::name(node) + '\n';
    return false;
  });
  return lines;
}

} // namespace velmora::test
