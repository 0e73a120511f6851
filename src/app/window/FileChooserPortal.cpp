#include "app/window/FileChooserPortal.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QRandomGenerator>
#include <QUrl>
#include <QWindow>

namespace velmora::portal {

// The portal's filter: a name and its rules, each a glob (0) or a media type (1).
struct FilterRule {
  uint type = 0;
  QString pattern;
};
struct Filter {
  QString name;
  QList<FilterRule> rules;
};

QDBusArgument& operator<<(QDBusArgument& argument, const FilterRule& rule) {
  argument.beginStructure();
  argument << rule.type << rule.pattern;
  argument.endStructure();
  return argument;
}
const QDBusArgument& operator>>(const QDBusArgument& argument, FilterRule& rule) {
  argument.beginStructure();
  argument >> rule.type >> rule.pattern;
  argument.endStructure();
  return argument;
}
QDBusArgument& operator<<(QDBusArgument& argument, const Filter& filter) {
  argument.beginStructure();
  argument << filter.name << filter.rules;
  argument.endStructure();
  return argument;
}
const QDBusArgument& operator>>(const QDBusArgument& argument, Filter& filter) {
  argument.beginStructure();
  argument >> filter.name >> filter.rules;
  argument.endStructure();
  return argument;
}

} // namespace velmora::portal

Q_DECLARE_METATYPE(velmora::portal::FilterRule)
Q_DECLARE_METATYPE(velmora::portal::Filter)

namespace velmora {

namespace {

const QString service = QStringLiteral("org.freedesktop.portal.Desktop");
const QString objectPath = QStringLiteral("/org/freedesktop/portal/desktop");

// Waits for the portal's one answer to a request, or for the portal to go.
class PortalAnswer : public QObject {
  Q_OBJECT

public:
  explicit PortalAnswer(QDBusConnection bus) : bus_(std::move(bus)), watcher_(service, bus_) {
    watcher_.setWatchMode(QDBusServiceWatcher::WatchForUnregistration);
    connect(&watcher_, &QDBusServiceWatcher::serviceUnregistered, &loop_, &QEventLoop::quit);
  }

  bool listen(const QString& request) {
    if (!request_.isEmpty()) bus_.disconnect(service, request_, interface(), name(), this, slot());
    request_ = request;
    return bus_.connect(service, request, interface(), name(), this, slot());
  }
  ~PortalAnswer() override {
    if (!request_.isEmpty()) bus_.disconnect(service, request_, interface(), name(), this, slot());
  }

  // The answer's code (0 chosen, 1 cancelled, 2 ended otherwise) and results;
  // none when the portal went without answering.
  std::optional<std::pair<uint, QVariantMap>> wait() {
    if (!answer_) loop_.exec();
    return answer_;
  }

public Q_SLOTS:
  void response(uint code, const QVariantMap& results) {
    answer_.emplace(code, results);
    loop_.quit();
  }

private:
  static QString interface() { return QStringLiteral("org.freedesktop.portal.Request"); }
  static QString name() { return QStringLiteral("Response"); }
  static const char* slot() { return SLOT(response(uint, QVariantMap)); }

  QDBusConnection bus_;
  QDBusServiceWatcher watcher_;
  QEventLoop loop_;
  QString request_;
  std::optional<std::pair<uint, QVariantMap>> answer_;
};

QVariantMap options(const FileChooserPortal::Request& request, const QString& token) {
  QVariantMap options{{QStringLiteral("handle_token"), token},
                      {QStringLiteral("accept_label"), request.acceptLabel},
                      {QStringLiteral("modal"), true},
                      {QStringLiteral("multiple"), request.multiple}};
  if (request.pick == FileChooserPortal::Pick::folder) {
    options.insert(QStringLiteral("directory"), true);
  } else {
    portal::Filter filter{request.filterName, {}};
    for (const auto& pattern : request.patterns) filter.rules.append({0, pattern});
    options.insert(QStringLiteral("filters"), QVariant::fromValue(QList<portal::Filter>{filter}));
    options.insert(QStringLiteral("current_filter"), QVariant::fromValue(filter));
  }
  // A path of bytes ending in a zero byte.
  if (!request.folder.isEmpty())
    options.insert(QStringLiteral("current_folder"), QFile::encodeName(request.folder) + '\0');
  return options;
}

// How the portal finds the window the dialog belongs to; Wayland's needs a
// handle exported through a protocol Qt does not offer, and goes without.
QString parentHandle(QWindow* parent) {
  if (!parent || QGuiApplication::platformName() != QStringLiteral("xcb")) return {};
  return QStringLiteral("x11:") + QString::number(parent->winId(), 16);
}

const QString chooserInterface = QStringLiteral("org.freedesktop.portal.FileChooser");

// The file chooser's interface version; 0 when it cannot be read.
uint chooserVersion(const QDBusConnection& bus) {
  auto get = QDBusMessage::createMethodCall(
      service, objectPath, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
  get << chooserInterface << QStringLiteral("version");
  const auto reply = bus.call(get, QDBus::Block, 10000);
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return 0;
  return qdbus_cast<QDBusVariant>(reply.arguments().constFirst()).variant().toUInt();
}

// Portals before version 3 ignore the folder mode and would hand back a
// file; before version 4 they ignore the folder to open on, and GTK's
// chooser then opens on Recent, far from the folder the user is changing.
bool picksFolders(const QDBusConnection& bus, const FileChooserPortal::Request& request) {
  const auto version = chooserVersion(bus);
  return version >= 3 && (request.folder.isEmpty() || version >= 4);
}

// Where the portal answers: a path made of the caller's bus name and the token.
QString requestPath(const QDBusConnection& bus, const QString& token) {
  auto sender = bus.baseService().mid(1);
  sender.replace('.', '_');
  return objectPath + QStringLiteral("/request/") + sender + '/' + token;
}

} // namespace

std::optional<QStringList> FileChooserPortal::open(const Request& request, QWindow* parent) {
  auto bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) return std::nullopt;
  if (request.pick == Pick::folder && !picksFolders(bus, request)) return std::nullopt;
  qDBusRegisterMetaType<portal::FilterRule>();
  qDBusRegisterMetaType<QList<portal::FilterRule>>();
  qDBusRegisterMetaType<portal::Filter>();
  qDBusRegisterMetaType<QList<portal::Filter>>();

  const auto token = QStringLiteral("velmora%1").arg(QRandomGenerator::global()->generate());
  PortalAnswer answer(bus);
  // Listening before asking: the answer may come before the call returns.
  answer.listen(requestPath(bus, token));
  auto call =
      QDBusMessage::createMethodCall(service, objectPath, chooserInterface, QStringLiteral("OpenFile"));
  call << parentHandle(parent) << request.title << options(request, token);
  // The portal answers the call at once and the user's choice later.
  const auto reply = bus.call(call, QDBus::Block, 10000);
  if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) return std::nullopt;
  // An older portal answers on a path of its own.
  const auto handle = qdbus_cast<QDBusObjectPath>(reply.arguments().constFirst()).path();
  if (!handle.isEmpty() && handle != requestPath(bus, token)) answer.listen(handle);

  const auto result = answer.wait();
  if (!result || result->first != 0) return QStringList();
  QStringList files;
  for (const auto& uri : result->second.value(QStringLiteral("uris")).toStringList()) {
    const QUrl url(uri);
    if (url.isLocalFile()) files.append(url.toLocalFile());
  }
  return files;
}

QWindow* FileChooserPortal::askingWindow() {
  if (auto* focused = QGuiApplication::focusWindow()) return focused;
  for (auto* window : QGuiApplication::topLevelWindows())
    if (window->isVisible()) return window;
  return nullptr;
}

} // namespace velmora

#include "FileChooserPortal.moc"
