#include "app/window/FileChooserPortal.h"
#include "app/window/AudioFileDialog.h"

#include <gtest/gtest.h>

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QThread>
#include <QTimer>

#include <mutex>

namespace velmora {
namespace {

const QString service = QStringLiteral("org.freedesktop.portal.Desktop");
const QString objectPath = QStringLiteral("/org/freedesktop/portal/desktop");

// The portal's file chooser on the test bus, in a thread of its own (the
// caller waits for its reply), answering each request with `code` and
// `uris` as the portal does: a Response signal on the request's path.
class FakeFileChooser : public QObject, protected QDBusContext {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.FileChooser")

public:
  struct Asked {
    QString parent;
    QString title;
    QVariantMap options;
    // The first filter: its name and globs.
    QString filterName;
    QStringList patterns;
  };

  FakeFileChooser(uint code, QStringList uris)
      : bus_(QDBusConnection::connectToBus(qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS"),
                                           QStringLiteral("fake-file-chooser"))),
        code_(code), uris_(std::move(uris)) {
    thread_.start();
    moveToThread(&thread_);
    bus_.registerObject(objectPath, this, QDBusConnection::ExportAllSlots);
    bus_.registerService(service);
  }
  ~FakeFileChooser() override {
    bus_.unregisterService(service);
    bus_.unregisterObject(objectPath);
    QDBusConnection::disconnectFromBus(QStringLiteral("fake-file-chooser"));
    thread_.quit();
    thread_.wait();
  }

  std::vector<Asked> asked() const {
    std::lock_guard lock(mutex_);
    return asked_;
  }

public Q_SLOTS:
  QDBusObjectPath OpenFile(const QString& parent, const QString& title, const QVariantMap& options) {
    Asked request{parent, title, options, {}, {}};
    readFilter(options.value(QStringLiteral("filters")).value<QDBusArgument>(), request);
    {
      std::lock_guard lock(mutex_);
      asked_.push_back(request);
    }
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

private:
  static void readFilter(const QDBusArgument& filters, Asked& request) {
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

  QDBusConnection bus_;
  QThread thread_;
  const uint code_;
  const QStringList uris_;
  mutable std::mutex mutex_;
  std::vector<Asked> asked_;
};

const AppModel::AudioChoice choice{{"m4a", "mp3"}, "Import", "The files are copied into the archive."};

TEST(FileChooserPortalTest, TheDesktopsChooserIsAskedForTheAudioFilesInAnyCase) {
  FakeFileChooser portal(0, {QStringLiteral("file:///home/u/Talk%20one.MP3"),
                             QStringLiteral("file:///home/u/b.m4a"),
                             QStringLiteral("https://example.test/remote.mp3")});
  const auto files = AudioFileDialog::choose(choice);
  EXPECT_EQ(files, (std::vector<std::filesystem::path>{"/home/u/Talk one.MP3", "/home/u/b.m4a"}))
      << "only local files";

  const auto asked = portal.asked();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].title, "Import audio");
  EXPECT_EQ(asked[0].options.value("accept_label").toString(), "Import");
  EXPECT_TRUE(asked[0].options.value("multiple").toBool());
  EXPECT_TRUE(asked[0].options.value("modal").toBool());
  EXPECT_EQ(asked[0].filterName, "Audio files");
  EXPECT_EQ(asked[0].patterns, (QStringList{"*.[mM]4[aA]", "*.[mM][pP]3"}));
  EXPECT_TRUE(asked[0].options.value("current_folder").toByteArray().endsWith('\0'));
}

TEST(FileChooserPortalTest, ACancelledChoiceIsNoFile) {
  FakeFileChooser portal(1, {});
  EXPECT_TRUE(AudioFileDialog::choose(choice).empty());
  EXPECT_EQ(portal.asked().size(), 1u);
}

// Without a portal's file chooser the caller shows a dialog of its own.
TEST(FileChooserPortalTest, WithoutAFileChooserOnTheBusThereIsNoAnswer) {
  const FileChooserPortal::Request request{"Import", "Import", "Audio files", {"*.mp3"}, {}, true};
  EXPECT_EQ(FileChooserPortal::open(request, nullptr), std::nullopt);
}

} // namespace
} // namespace velmora

#include "FileChooserPortalTest.moc"
