/*
 * Listens for text changes on the accessibility bus. Construction subscribes to the signal and
 * then registers with the registry, and destruction undoes both. In between, each signal reaches
 * textChanged through the event loop of the object's thread and is appended to the list the tests
 * read.
 */
#include "AccessibleEvents.h"

#include <QDBusVariant>

namespace velmora::test {

namespace {

const QString registryService = QStringLiteral("org.a11y.atspi.Registry");
const QString registryPath = QStringLiteral("/org/a11y/atspi/registry");
const QString objectEvents = QStringLiteral("org.a11y.atspi.Event.Object");
const QString textChangedEvent = QStringLiteral("object:text-changed");

QDBusMessage registryCall(const QString& method, const QVariantList& arguments) {
  auto message = QDBusMessage::createMethodCall(registryService, registryPath, registryService, method);
  message.setArguments(arguments);
  return message;
}

} // namespace

AccessibleEvents::AccessibleEvents(QDBusConnection bus) : bus_(std::move(bus)) {
  if (!bus_.isConnected()) return;
  // The empty service and path match every sender and object, so no application has to be named.
  const bool subscribed = bus_.connect({}, {}, objectEvents, QStringLiteral("TextChanged"), this,
                                       SLOT(textChanged(QDBusMessage)));
  const auto reply =
      bus_.call(registryCall(QStringLiteral("RegisterEvent"), {textChangedEvent, QStringList(), QString()}),
                QDBus::Block, 5000);
  // Both halves are needed: the match rule delivers the signals, and the registration makes
  // applications send them.
  listening_ = subscribed && reply.type() == QDBusMessage::ReplyMessage;
}

AccessibleEvents::~AccessibleEvents() {
  if (!bus_.isConnected()) return;
  bus_.call(registryCall(QStringLiteral("DeregisterEvent"), {textChangedEvent}), QDBus::Block, 5000);
  bus_.disconnect({}, {}, objectEvents, QStringLiteral("TextChanged"), this, SLOT(textChanged(QDBusMessage)));
}

void AccessibleEvents::textChanged(const QDBusMessage& message) {
  // (kind, offset, length, characters, ...)
  const auto arguments = message.arguments();
  if (arguments.size() < 4) return;
  // The characters arrive wrapped in a D-Bus variant, which has to be opened before toString can
  // read them.
  const auto data = arguments[3].value<QDBusVariant>().variant();
  textChanges_.push_back({message.service(), message.path(), arguments[0].toString(), data.toString()});
}

} // namespace velmora::test
