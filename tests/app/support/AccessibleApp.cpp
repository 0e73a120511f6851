#include "AccessibleApp.h"

#include <QDBusArgument>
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

namespace velmora::test {

namespace {

const QString rootPath = QStringLiteral("/org/a11y/atspi/accessible/root");
const QString accessibleInterface = QStringLiteral("org.a11y.atspi.Accessible");
const QString actionInterface = QStringLiteral("org.a11y.atspi.Action");
const QString propertiesInterface = QStringLiteral("org.freedesktop.DBus.Properties");
// Deeper than any view of the application nests its controls.
constexpr int depthLimit = 40;

// The accessibility bus's address as the desktop's launcher names it on the
// session bus, or why there is none.
std::pair<QString, QString> accessibilityBusAddress() {
  const auto message =
      QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                                     QStringLiteral("org.a11y.Bus"), QStringLiteral("GetAddress"));
  const QDBusReply<QString> reply = QDBusConnection::sessionBus().call(message, QDBus::Block, 5000);
  if (!reply.isValid())
    return {{},
            QStringLiteral("no accessibility bus on the session bus (scripts/app-services.sh starts it): ") +
                reply.error().message()};
  return {reply.value(), {}};
}

QDBusConnection connectAccessibilityBus(QString& error) {
  const auto [address, why] = accessibilityBusAddress();
  error = why;
  if (address.isEmpty()) return QDBusConnection(QStringLiteral("velmora-test-no-accessibility-bus"));
  auto bus = QDBusConnection::connectToBus(address, QStringLiteral("velmora-test-accessibility ") + address);
  if (!bus.isConnected())
    error = QStringLiteral("the accessibility bus refused: ") + bus.lastError().message();
  return bus;
}

QString unwrapped(const QDBusMessage& reply) {
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return {};
  const auto value = reply.arguments().front();
  return value.canConvert<QDBusVariant>() ? value.value<QDBusVariant>().variant().toString()
                                          : value.toString();
}

} // namespace

QString AccessibleApp::Element::line() const {
  auto line = role + QStringLiteral(": ") + name;
  if (!text.isEmpty() && text != name) line += QStringLiteral(" | ") + text;
  return line;
}

AccessibleApp::AccessibleApp(qint64 pid) : pid_(pid), bus_(connectAccessibilityBus(busError_)) {}

namespace {

QDBusMessage call(const QDBusConnection& bus, const AccessibleApp::Node& node, const QString& interface,
                  const QString& method, const QVariantList& arguments = {}) {
  auto message = QDBusMessage::createMethodCall(node.service, node.path, interface, method);
  message.setArguments(arguments);
  return bus.call(message, QDBus::Block, 5000);
}

QString property(const QDBusConnection& bus, const AccessibleApp::Node& node, const QString& interface,
                 const QString& name) {
  return unwrapped(call(bus, node, propertiesInterface, QStringLiteral("Get"), {interface, name}));
}

std::vector<AccessibleApp::Node> children(const QDBusConnection& bus, const AccessibleApp::Node& node) {
  const auto reply = call(bus, node, accessibleInterface, QStringLiteral("GetChildren"));
  std::vector<AccessibleApp::Node> found;
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return found;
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

std::uint64_t states(const QDBusConnection& bus, const AccessibleApp::Node& node) {
  const auto reply = call(bus, node, accessibleInterface, QStringLiteral("GetState"));
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return 0;
  const auto words = qdbus_cast<QList<uint>>(reply.arguments().front());
  std::uint64_t bits = 0;
  for (qsizetype word = 0; word < std::min<qsizetype>(words.size(), 2); ++word)
    bits |= std::uint64_t{words[word]} << (32 * word);
  return bits;
}

// The index of the node's action of this name, as a screen reader picks it.
std::optional<int> actionIndex(const QDBusConnection& bus, const AccessibleApp::Node& node,
                               const QString& action) {
  const auto reply = call(bus, node, actionInterface, QStringLiteral("GetActions"));
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return std::nullopt;
  const auto list = reply.arguments().front().value<QDBusArgument>();
  int index = 0;
  std::optional<int> found;
  list.beginArray();
  while (!list.atEnd()) {
    QString name, description, keys;
    list.beginStructure();
    list >> name >> description >> keys;
    list.endStructure();
    if (!found && name.compare(action, Qt::CaseInsensitive) == 0) found = index;
    ++index;
  }
  list.endArray();
  return found;
}

// The node's action that presses it (a focusable control offers the focus
// as an action too); the first when none is named so.
int pressAction(const QDBusConnection& bus, const AccessibleApp::Node& node) {
  return actionIndex(bus, node, QStringLiteral("press")).value_or(0);
}

bool has(std::uint64_t bits, AccessibleApp::State state) {
  return (bits >> static_cast<int>(state) & 1) != 0;
}

QString roleName(const QDBusConnection& bus, const AccessibleApp::Node& node) {
  return unwrapped(call(bus, node, accessibleInterface, QStringLiteral("GetRoleName")));
}

QString name(const QDBusConnection& bus, const AccessibleApp::Node& node) {
  return property(bus, node, accessibleInterface, QStringLiteral("Name"));
}

// Visits every node in reach with its depth, breadth first or depth first,
// until `visit` returns true; what is out of reach is not entered.
enum class Order { breadthFirst, depthFirst };
void walk(const QDBusConnection& bus, const AccessibleApp::Node& root, Order order,
          const std::function<bool(const AccessibleApp::Node&, int)>& visit,
          AccessibleApp::Reach reach = AccessibleApp::Reach::onScreen) {
  std::deque<std::pair<AccessibleApp::Node, int>> pending{{root, 0}};
  while (!pending.empty()) {
    auto [node, depth] = pending.front();
    pending.pop_front();
    // The application itself is never on screen; its windows are.
    if (depth > 0 && reach == AccessibleApp::Reach::onScreen &&
        !has(states(bus, node), AccessibleApp::State::showing))
      continue;
    if (visit(node, depth)) return;
    if (depth == depthLimit) continue;
    auto next = children(bus, node);
    if (order == Order::breadthFirst) {
      for (auto& child : next) pending.emplace_back(std::move(child), depth + 1);
    } else {
      for (auto child = next.rbegin(); child != next.rend(); ++child)
        pending.emplace_front(*child, depth + 1);
    }
  }
}

} // namespace

std::optional<QString> AccessibleApp::service() {
  if (service_ || !bus_.isConnected()) return service_;
  auto* names = bus_.interface();
  for (const auto& name : names->registeredServiceNames().value()) {
    if (!name.startsWith(':') || names->servicePid(name).value() != pid_) continue;
    const auto reply = call(bus_, {name, rootPath}, accessibleInterface, QStringLiteral("GetChildren"));
    if (reply.type() == QDBusMessage::ReplyMessage) return service_ = name;
  }
  return std::nullopt;
}

std::optional<AccessibleApp::Node> AccessibleApp::find(const QString& role, const QString& name) {
  const auto app = service();
  if (!app) return std::nullopt;
  std::optional<Node> found;
  walk(bus_, {*app, rootPath}, Order::breadthFirst, [&](const Node& node, int depth) {
    if (depth > 0 && velmora::test::name(bus_, node) == name && roleName(bus_, node) == role) found = node;
    return found.has_value();
  });
  return found;
}

std::optional<AccessibleApp::Node> AccessibleApp::waitFor(const QString& role, const QString& name,
                                                          std::chrono::milliseconds patience) {
  std::optional<Node> found;
  (void)QTest::qWaitFor([&] { return (found = find(role, name)).has_value(); },
                        static_cast<int>(patience.count()));
  return found;
}

AccessibleApp::Element AccessibleApp::element(const Node& node, int depth) {
  Element element{node,
                  depth,
                  roleName(bus_, node),
                  velmora::test::name(bus_, node),
                  property(bus_, node, accessibleInterface, QStringLiteral("Description")),
                  {},
                  velmora::test::states(bus_, node)};
  const auto text =
      call(bus_, node, QStringLiteral("org.a11y.atspi.Text"), QStringLiteral("GetText"), {0, -1});
  element.text = unwrapped(text);
  return element;
}

std::vector<AccessibleApp::Element> AccessibleApp::read(const std::optional<Node>& from, Reach reach) {
  const auto app = service();
  if (!app) return {};
  std::vector<Element> elements;
  walk(
      bus_, from.value_or(Node{*app, rootPath}), Order::depthFirst,
      [&](const Node& node, int depth) {
        if (depth > 0 || from) elements.push_back(element(node, depth));
        return false;
      },
      reach);
  return elements;
}

void AccessibleApp::press(const Node& node) {
  auto message =
      QDBusMessage::createMethodCall(node.service, node.path, actionInterface, QStringLiteral("DoAction"));
  message.setArguments({pressAction(bus_, node)});
  bus_.asyncCall(message);
}

bool AccessibleApp::perform(const Node& node, const QString& action) {
  const auto index = actionIndex(bus_, node, action);
  if (!index) return false;
  const auto reply = call(bus_, node, actionInterface, QStringLiteral("DoAction"), {*index});
  return reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty() &&
         reply.arguments().front().toBool();
}

bool AccessibleApp::setText(const Node& node, const QString& value) {
  const auto reply = call(bus_, node, QStringLiteral("org.a11y.atspi.EditableText"),
                          QStringLiteral("SetTextContents"), {value});
  return reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty() &&
         reply.arguments().front().toBool();
}

bool AccessibleApp::enabled(const Node& node) { return has(node, State::enabled); }

bool AccessibleApp::has(const Node& node, State state) {
  return velmora::test::has(states(bus_, node), state);
}

std::optional<double> AccessibleApp::value(const Node& node) {
  const auto reply = call(bus_, node, propertiesInterface, QStringLiteral("Get"),
                          {QStringLiteral("org.a11y.atspi.Value"), QStringLiteral("CurrentValue")});
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return std::nullopt;
  return reply.arguments().front().value<QDBusVariant>().variant().toDouble();
}

bool AccessibleApp::focus(const Node& node) {
  const auto reply =
      call(bus_, node, QStringLiteral("org.a11y.atspi.Component"), QStringLiteral("GrabFocus"));
  return reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty() &&
         reply.arguments().front().toBool();
}

std::optional<AccessibleApp::Node> AccessibleApp::focusedNode() {
  const auto app = service();
  if (!app) return std::nullopt;
  // Every scope around the focused control counts as focused too: the
  // deepest one is the control.
  std::optional<Node> found;
  walk(bus_, {*app, rootPath}, Order::breadthFirst, [&](const Node& node, int) {
    if (velmora::test::has(states(bus_, node), State::focused)) found = node;
    return false;
  });
  return found;
}

QString AccessibleApp::focused() {
  const auto node = focusedNode();
  return node ? roleName(bus_, *node) + QStringLiteral(": ") + velmora::test::name(bus_, *node) : QString();
}

QRect AccessibleApp::extents(const Node& node) {
  // Screen coordinates.
  const auto reply =
      call(bus_, node, QStringLiteral("org.a11y.atspi.Component"), QStringLiteral("GetExtents"), {0u});
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return {};
  const auto box = reply.arguments().front().value<QDBusArgument>();
  int x = 0, y = 0, width = 0, height = 0;
  box.beginStructure();
  box >> x >> y >> width >> height;
  box.endStructure();
  return {x, y, width, height};
}

int AccessibleApp::rowCount(const Node& node) {
  const auto reply = call(bus_, node, propertiesInterface, QStringLiteral("Get"),
                          {QStringLiteral("org.a11y.atspi.Table"), QStringLiteral("NRows")});
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return -1;
  return reply.arguments().front().value<QDBusVariant>().variant().toInt();
}

namespace {

const QString textInterface = QStringLiteral("org.a11y.atspi.Text");

} // namespace

QString AccessibleApp::wordAt(const Node& node, int offset) {
  // The boundary of words that start where the word does.
  constexpr uint wordStart = 1;
  const auto reply = call(bus_, node, textInterface, QStringLiteral("GetTextAtOffset"), {offset, wordStart});
  return reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty()
             ? reply.arguments().front().toString()
             : QString();
}

bool AccessibleApp::moveCaret(const Node& node, int offset) {
  const auto reply = call(bus_, node, textInterface, QStringLiteral("SetCaretOffset"), {offset});
  return reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty() &&
         reply.arguments().front().toBool();
}

std::optional<int> AccessibleApp::caret(const Node& node) {
  const auto reply = call(bus_, node, propertiesInterface, QStringLiteral("Get"),
                          {textInterface, QStringLiteral("CaretOffset")});
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return std::nullopt;
  return reply.arguments().front().value<QDBusVariant>().variant().toInt();
}

QString AccessibleApp::dump() {
  if (!busError_.isEmpty()) return busError_;
  if (!service()) return QStringLiteral("the application is not on the accessibility bus");
  QString lines;
  for (const auto& element : read()) lines += QString(element.depth * 2, ' ') + element.line() + '\n';
  return lines;
}

} // namespace velmora::test
