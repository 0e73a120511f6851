#include "FakeNotificationServer.h"
#include "FakeStatusNotifierWatcher.h"
#include "LaunchedProgram.h"

#include "core/foundation/Version.h"
#include "core/plaud/TokenStore.h"
#include "support/LoopbackServer.h"
#include "support/TempDir.h"
#include "support/VolumeLimits.h"

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTest>

#include <csignal>

#include <fstream>
#include <memory>

namespace velmora {
namespace {

using namespace std::chrono_literals;

const QString appId = QStringLiteral("com.velmora.app");

struct Ran {
  int status = -1;
  QString output;
};

Ran run(const QString& program, const QStringList& arguments) {
  QProcess process;
  process.setProcessChannelMode(QProcess::MergedChannels);
  process.start(program, arguments);
  const bool ended = process.waitForFinished(120'000);
  Ran ran{ended && process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
          QString::fromUtf8(process.readAll())};
  return ran;
}

QString text(const std::filesystem::path& path) { return QString::fromStdString(path.string()); }

std::string contents(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(file), {}};
}

bool instanceRuns() { return QDBusConnection::sessionBus().interface()->isServiceRegistered(appId); }

// The built program installed once, with `cmake --install`, into a
// temporary prefix, as a user would into ~/.local. The prefix's name holds
// what a desktop entry's Exec value must escape, and a space.
struct InstallTest : testing::Test {
  static inline std::unique_ptr<test::TempDir> installation;
  static inline Ran installed;

  static void SetUpTestSuite() {
    installation = std::make_unique<test::TempDir>();
    if (installable())
      installed = run(VELMORA_CMAKE, {"--install", VELMORA_BUILD_DIR, "--prefix", text(prefix())});
  }
  // FAT and exFAT hold neither the library's version link nor a name with a double quote.
  static bool installable() { return test::volumeHoldsLinks(installation->path()); }
  static void TearDownTestSuite() { installation.reset(); }
  static std::filesystem::path prefix() { return *installation / "my $HOME %f `q` \"d\" ü"; }

  void SetUp() override {
    if (!installable())
      GTEST_SKIP() << "the volume holds no links: the installation's library links cannot be made";
    ASSERT_EQ(installed.status, 0) << installed.output.toStdString();
  }

  // The installed program started from a folder of its own with a fresh
  // home, the variables of our own test runs taken away.
  std::unique_ptr<test::LaunchedProgram> launch(const QString& platform,
                                                std::map<QString, QString> more = {}) {
    auto environment = QProcessEnvironment::systemEnvironment();
    for (const auto& name : environment.keys())
      if (name.startsWith("VELMORA_") || (name.startsWith("XDG_") && name.endsWith("_HOME")))
        environment.remove(name);
    environment.insert("HOME", text(folder / "home"));
    environment.insert("XDG_DATA_DIRS", text(prefix() / "share") + ":/usr/share");
    environment.insert("QT_QPA_PLATFORM", platform);
    environment.insert("ASAN_OPTIONS", "detect_leaks=0");
    for (const auto& [name, value] : more) environment.insert(name, value);
    std::filesystem::create_directories(folder / "elsewhere");
    return std::make_unique<test::LaunchedProgram>(text(prefix() / "bin" / "velmora"), environment,
                                                   text(folder / "elsewhere"));
  }

  test::TempDir folder;
};

TEST_F(InstallTest, TheFilesAreWhereTheDesktopLooksAndPassItsValidators) {
  const auto share = prefix() / "share";
  const auto entry = share / "applications" / "com.velmora.app.desktop";
  const auto metainfo = share / "metainfo" / "com.velmora.app.metainfo.xml";
  for (const auto& file :
       {prefix() / "bin" / "velmora", entry, metainfo,
        share / "icons/hicolor/scalable/apps/com.velmora.app.svg",
        share / "icons/hicolor/symbolic/apps/com.velmora.app-symbolic.svg",
        share / "icons/hicolor/symbolic/apps/com.velmora.app-recording-symbolic.svg",
        prefix() / "lib/velmora/libsherpa-onnx-c-api.so", prefix() / "lib/velmora/libonnxruntime.so",
        prefix() / "lib/velmora/libvelmora_player.so"})
    EXPECT_TRUE(std::filesystem::is_regular_file(file)) << file;
  // The recogniser with ggml and its processor variants, which it looks for beside itself.
  int whisper = 0, ggml = 0, variants = 0;
  for (const auto& library : std::filesystem::directory_iterator(prefix() / "lib" / "velmora")) {
    const auto name = library.path().filename().string();
    whisper += name.starts_with("libwhisper.so");
    ggml += name.starts_with("libggml-base.so");
    variants += name.starts_with("libggml-cpu-");
  }
  // Each bitmap size beside the scalable icon, drawn at its size.
  for (const int pixels : {16, 22, 24, 32, 48, 64, 128, 256, 512}) {
    const auto size = std::to_string(pixels);
    const QImage icon(text(share / "icons/hicolor" / (size + "x" + size) / "apps/com.velmora.app.png"));
    EXPECT_EQ(icon.size(), QSize(pixels, pixels)) << size;
  }
  // The release the package is of.
  EXPECT_NE(contents(metainfo).find("<release version=\"" + std::string(velmoraVersion) + "\" date=\""),
            std::string::npos)
      << contents(metainfo);
  EXPECT_GT(whisper, 0);
  EXPECT_GT(ggml, 0);
  EXPECT_GT(variants, 1);

  // Quoted, with the quoting's and the value's escapes: as the desktop reads
  // it, the one argument is the program's whole path.
  const auto folder = installation->path().string();
  EXPECT_NE(contents(entry).find("Exec=\"" + folder +
                                 "/my \\\\$HOME %%f \\\\`q\\\\` \\\\\"d\\\\\" ü/bin/velmora\"\n"),
            std::string::npos)
      << contents(entry);
  EXPECT_NE(contents(entry).find("TryExec=" + (prefix() / "bin" / "velmora").string() + "\n"),
            std::string::npos)
      << contents(entry);
  for (const auto& [tool, arguments] : std::vector<std::pair<QString, QStringList>>{
           {"desktop-file-validate", {text(entry)}},
           {"appstreamcli", {"validate", "--no-net", text(metainfo)}}}) {
    if (QStandardPaths::findExecutable(tool).isEmpty()) {
      ADD_FAILURE() << tool.toStdString() << " is missing: run scripts/install-deps.sh";
      continue;
    }
    const auto checked = run(tool, arguments);
    EXPECT_EQ(checked.status, 0) << tool.toStdString() << ": " << checked.output.toStdString();
  }
}

// What the package holds is of no build computer: the program and its
// libraries carry no path of the build tree (their data, not the debug
// information the package strips), and every shared object names the C
// library it runs on.
// The paths of the build tree the program carries, leaving out the names of
// source files: the sanitizers keep each check's source location, and GCC 12
// maps no prefix of them, so a generated file the compile found in the build
// tree is named there. The program never opens those.
QStringList buildTreePaths(const QString& strings) {
  static const QRegularExpression sourceFile(R"(\.(h|hpp|c|cc|cpp|moc|inc)$)");
  QStringList paths;
  for (const auto& line : strings.split('\n')) {
    if (line.contains(QStringLiteral(VELMORA_BUILD_DIR)) && !sourceFile.match(line.trimmed()).hasMatch())
      paths << line.trimmed();
  }
  return paths;
}

TEST_F(InstallTest, TheInstalledFilesCarryNoPathOfTheBuildTree) {
  const auto library = prefix() / "lib/velmora/libvelmora_player.so";
  for (const auto& file : {prefix() / "bin" / "velmora", library}) {
    SCOPED_TRACE(file.string());
    const auto data = run("readelf", {"-p", ".rodata", text(file)});
    ASSERT_EQ(data.status, 0) << data.output.toStdString();
    const auto paths = buildTreePaths(data.output);
    EXPECT_TRUE(paths.isEmpty()) << paths.join('\n').toStdString();
  }
  const auto needs = run("readelf", {"-d", text(library)});
  EXPECT_TRUE(needs.output.contains("[libc.so.6]")) << needs.output.toStdString();
}

// An earlier run left a Plaud session that has run out since, and nothing
// else: the sync at launch finds it so and tells the user in a notification
// that names the application.
void leaveAnExpiredSession(const std::filesystem::path& home) {
  const auto appSupport = home / ".local" / "share" / "velmora";
  std::filesystem::create_directories(appSupport);
  TokenStore(appSupport / "tokens.json").save(TokenSet{"access-1", "refresh-1", "bearer", 0});
}

// Plaud refuses the session, whatever the sync asks.
test::LoopbackServer refusingPlaud() {
  return test::LoopbackServer([](httplib::Server& server) {
    const auto refuse = [](const httplib::Request&, httplib::Response& response) { response.status = 401; };
    server.Get(".*", refuse);
    server.Post(".*", refuse);
  });
}

TEST_F(InstallTest, TheInstalledProgramRunsWithoutTheBuildTreeAndNotifiesAsTheApplication) {
  test::FakeNotificationServer notifications;
  const auto plaud = refusingPlaud();
  leaveAnExpiredSession(folder / "home");
  auto app = launch("offscreen", {{"VELMORA_API_BASE", QString::fromStdString(plaud.url())}});
  ASSERT_TRUE(QTest::qWaitFor(instanceRuns, 30000)) << app->output().toStdString();
  EXPECT_TRUE(QTest::qWaitFor(
      [&] { return app->logged({"no system tray: the main window opens at launch"}); }, 30000))
      << app->output().toStdString();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !notifications.received().empty(); }, 30000))
      << app->output().toStdString();
  const auto& sent = notifications.received().front();
  EXPECT_EQ(sent.summary.toStdString(), "Plaud session expired");
  EXPECT_EQ(sent.appIcon.toStdString(), appId.toStdString());
  EXPECT_EQ(sent.hints.value("desktop-entry").toString().toStdString(), appId.toStdString());

  // Every file it runs from is the installation's or the system's.
  const auto mapped = contents("/proc/" + std::to_string(app->pid()) + "/maps");
  EXPECT_EQ(mapped.find(VELMORA_BUILD_DIR), std::string::npos);

  app->signal(SIGTERM);
  EXPECT_EQ(app->exitStatus(), 0) << app->output().toStdString();
}

// A tray host that draws icons itself takes the installed symbolic icon.
TEST_F(InstallTest, UnderXTheTrayItemNamesTheInstalledIcon) {
  test::FakeStatusNotifierWatcher tray;
  auto app = launch("xcb");
  ASSERT_TRUE(QTest::qWaitFor([&] { return !tray.items().isEmpty(); }, 30000)) << app->output().toStdString();
  const auto service = tray.items().first().section('/', 0, 0);
  auto get = QDBusMessage::createMethodCall(service, "/StatusNotifierItem", "org.freedesktop.DBus.Properties",
                                            "Get");
  get << QString("org.kde.StatusNotifierItem") << QString("IconName");
  const auto reply = QDBusConnection::sessionBus().call(get);
  ASSERT_EQ(reply.type(), QDBusMessage::ReplyMessage) << reply.errorMessage().toStdString();
  // One of the state's icons: a job may already run at launch.
  const auto name = reply.arguments().value(0).value<QDBusVariant>().variant().toString().toStdString();
  EXPECT_TRUE(name.starts_with("com.velmora.app") && name.ends_with("-symbolic")) << name;
  app->signal(SIGTERM);
  EXPECT_EQ(app->exitStatus(), 0) << app->output().toStdString();
}

} // namespace
} // namespace velmora
