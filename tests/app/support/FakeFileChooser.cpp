/*
 * Plays the desktop portal's file chooser on the session bus. OpenFile records the request,
 * returns a request path at once and later emits the configured answer as a signal on that path.
 * The slots run in the object's own thread while tests read the requests from theirs, so the mutex
 * guards the list they share.
 */
#include "FakeFileChooser.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QTimer>

namespace velmora::test {

namespace {

const QString service = QStringLiteral("org.freedesktop.portal.Desktop");
const QString objectPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString connectionName = QStringLiteral("fake-file-chooser");

// Walks an array of (name, array of (type, pattern)). Each begin needs its matching end, and later
// filters are read through even though only the first named one is kept, because the cursor must
// reach the end of the array.
void readFilter(const QDBusArgument& filters, FakeFileChooser::Asked& request) {
  filters.beginArray();
  while (!filters.atEnd()) {
    QString name;
    QStringList patterns;
    filters.beginStructure();
    filters >> name;
    filters.beginArray();
    while (!filters.atEnd()) {
      uint type = 0;
      QString pattern;
      filters.beginStructure();
      filters >> type >> pattern;
      filters.endStructure();
      // Type 0 marks a glob; other types, such as MIME types, are left out.
      if (type == 0) patterns << pattern;
    }
    filters.endArray();
    filters.endStructure();
    if (request.filterName.isEmpty()) {
      request.filterName = name;
      request.patterns = patterns;
    }
  }
  filters.endArray();
}

} // namespace

FakeFileChooser::FakeFileChooser(uint code, QStringList uris, uint version)
    : bus_(QDBusConnection::connectToBus(qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS"), connectionName)),
      code_(code), uris_(std::move(uris)), version_(version) {
  thread_.start();
  // Once moved, the object has its slots and timers run by the thread's event loop, so a caller
  // blocked on the reply can still be answered.
  moveToThread(&thread_);
  bus_.registerObject(objectPath, this,
                      QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllProperties);
  bus_.registerService(service);
}

FakeFileChooser::~FakeFileChooser() {
  bus_.unregisterService(service);
  bus_.unregisterObject(objectPath);
  QDBusConnection::disconnectFromBus(connectionName);
  thread_.quit();
  // A QThread must not be destroyed while it runs, so the loop's end is awaited here.
  thread_.wait();
}

std::vector<FakeFileChooser::Asked> FakeFileChooser::asked() const {
  std::lock_guard lock(mutex_);
  return asked_;
}

QDBusObjectPath FakeFileChooser::OpenFile(const QString& parent, const QString& title,
                                          const QVariantMap& options) {
  Asked request{parent, title, options, {}, {}};
  if (options.contains(QStringLiteral("filters")))
    readFilter(options.value(QStringLiteral("filters")).value<QDBusArgument>(), request);
  {
    std::lock_guard lock(mutex_);
    asked_.push_back(request);
  }
  // The caller can work out this path beforehand: sender ":1.42" with token "t" gives
  // ".../request/1_42/t".
  auto sender = message().service().mid(1);
  sender.replace('.', '_');
  const auto path = objectPath + QStringLiteral("/request/") + sender + '/' +
                    options.value(QStringLiteral("handle_token")).toString();
  // After the reply, as the user answers later.
  QTimer::singleShot(50, this, [this, path] {
    auto response = QDBusMessage::createSignal(path, QStringLiteral("org.freedesktop.portal.Request"),
                                               QStringLiteral("Response"));
    response << code_ << QVariantMap{{QStringLiteral("uris"), uris_}};
    bus_.send(response);
  });
  return QDBusObjectPath(path);
}

} // namespace velmora::test
