#include "AccessibleApp.h"
#include "AccessibleEvents.h"
#include "FakeStatusNotifierWatcher.h"
#include "XKeys.h"
#include "XWindowPicture.h"

#include "LaunchedApp.h"

#include "core/archive/Archive.h"
#include "core/archive/ArchiveScanCache.h"
#include "core/foundation/Timestamp.h"
#include "core/jobs/ImportText.h"
#include "core/plaud/TokenStore.h"
#include "core/settings/SettingsStore.h"
#include "core/status/StatusTestSupport.h"
#include "support/AudioTools.h"
#include "support/FakeElevenLabs.h"
#include "support/LoopbackServer.h"
#include "support/QuietChange.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QImage>
#include <QProcess>
#include <QTest>

#include <csignal>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <mutex>

namespace velmora {
namespace {

using namespace std::chrono_literals;

using Launched = test::LaunchedApp;

bool instanceRuns() {
  return QDBusConnection::sessionBus().interface()->isServiceRegistered("com.velmora.app");
}

QString run(const QString& program, const QStringList& arguments) {
  QProcess query;
  query.start(program, arguments);
  query.waitForFinished();
  return QString::fromUtf8(query.readAll());
}

// Whether the X server shows a top-level window of this title (the
// application's hidden leader window carries the name too, but no class).
bool windowShown(const QString& title) {
  const auto tree = run("xwininfo", {"-root", "-tree"}).split('\n');
  const auto named = QString("\"%1\": (").arg(title);
  for (const auto& line : tree) {
    if (!line.contains(named) || line.contains(named + ")")) continue;
    const auto id = line.trimmed().section(' ', 0, 0);
    if (run("xwininfo", {"-id", id}).contains("IsViewable")) return true;
  }
  return false;
}

struct LaunchTest : testing::Test {
  test::TempDir folder;
};

// The application under X with its controls on the accessibility bus, as a
// screen reader reaches them; no tray host unless the test starts one.
struct AccessibleLaunchTest : LaunchTest {
  Launched launch(std::map<QString, QString> more = {}) {
    more.emplace("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
    return Launched(folder, "xcb", std::move(more));
  }
  // The files of this name in the archive (the default "~/Velmora"), at any
  // depth. The application moves folders while a test looks, so a walk that
  // loses its place starts again.
  std::vector<std::filesystem::path> archiveFiles(std::string_view name) const {
    const auto archive = folder / "Velmora";
    for (int walk = 0; walk < 100; ++walk) {
      std::vector<std::filesystem::path> found;
      std::error_code error;
      for (std::filesystem::recursive_directory_iterator it(archive, error), end; !error && it != end;
           it.increment(error))
        if (it->path().filename() == name) found.push_back(it->path());
      if (!error || !std::filesystem::exists(archive)) return found;
    }
    ADD_FAILURE() << "the archive could not be walked";
    return {};
  }
  // The recording folders of the archive.
  std::vector<std::filesystem::path> recordings() const {
    std::vector<std::filesystem::path> found;
    for (const auto& manifest : archiveFiles(".manifest.json")) found.push_back(manifest.parent_path());
    return found;
  }
  // How much sound the running recording has written, from the granule of
  // the last whole page header of its part file (48 kHz, with the pre-skip).
  std::chrono::milliseconds recorded() const {
    for (const auto& part : archiveFiles("audio.ogg.part")) {
      std::ifstream file(part, std::ios::binary);
      const std::string bytes{std::istreambuf_iterator<char>(file), {}};
      const auto page = bytes.rfind("OggS", bytes.size() >= 14 ? bytes.size() - 14 : 0);
      if (page == std::string::npos) return {};
      std::int64_t granule = 0;
      std::memcpy(&granule, bytes.data() + page + 6, sizeof granule);
      return std::chrono::milliseconds(std::max<std::int64_t>(granule, 0) / 48);
    }
    return {};
  }
};

TEST_F(LaunchTest, OffscreenTheWindowOpensAtLaunchAndASecondLaunchHandsOverToTheFirst) {
  Launched first(folder, "offscreen");
  ASSERT_TRUE(QTest::qWaitFor(instanceRuns, 30000)) << first.output().toStdString();
  EXPECT_TRUE(
      QTest::qWaitFor([&] { return first.logged({"no system tray: the main window opens at launch"}); }));

  Launched second(folder, "offscreen");
  EXPECT_EQ(second.exitStatus(), 0) << second.output().toStdString();
  EXPECT_TRUE(second.logged({"another instance runs: its window is shown"}));
  EXPECT_TRUE(first.running());

  first.signal(SIGINT);
  EXPECT_EQ(first.exitStatus(), 0) << first.output().toStdString();
  EXPECT_TRUE(first.logged({"quit asked by a signal"}));
  EXPECT_FALSE(instanceRuns());
}

// Codecs come with FFmpeg's libraries, which are loaded when audio is first
// read or written, ONNX Runtime with the diarizer's library, loaded when
// speakers are first looked for, ggml with whisper.cpp, loaded when a
// recogniser is first loaded, Qt Multimedia with the player's backend,
// loaded at the first play, and the sound server's client library with its
// own codecs when the recorder or the player first reaches the sound server:
// a launch does not pay for them.
TEST_F(LaunchTest, ALaunchLoadsNoLibraryThatOnlyALaterActionUses) {
  Launched app(folder, "offscreen");
  ASSERT_TRUE(QTest::qWaitFor(instanceRuns, 30000)) << app.output().toStdString();
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return app.logged({"no system tray: the main window opens at launch"}); }));
  std::ifstream maps("/proc/" + std::to_string(app.pid()) + "/maps");
  const std::string mapped{std::istreambuf_iterator<char>(maps), {}};
  ASSERT_NE(mapped.find("libQt6Core"), std::string::npos);
  for (const auto* library :
       {"libavformat", "libavcodec", "libswresample", "libswscale", "libsherpa-onnx", "libonnxruntime",
        "libwhisper", "libggml", "libQt6Multimedia", "libpulse", "libsndfile", "libvelmora_player"})
    EXPECT_EQ(mapped.find(library), std::string::npos) << library;
}

constexpr std::uint32_t escapeKey = 0xff1b;

TEST_F(LaunchTest, UnderXCtrlQInTheMainWindowQuits) {
  test::XKeys keys;
  ASSERT_TRUE(keys.connected());
  // No tray host: the window opens at launch.
  Launched app(folder, "xcb");
  ASSERT_TRUE(QTest::qWaitFor([&] { return keys.window("velmora") != 0; }, 30000))
      << app.output().toStdString();
  // Escape alone leaves it running; Ctrl+Q quits as the panel's Quit does.
  keys.type(keys.window("velmora"), escapeKey);
  QTest::qWait(500);
  ASSERT_TRUE(app.running()) << app.output().toStdString();
  keys.type(keys.window("velmora"), 'q', test::XKeys::Held::control);
  EXPECT_EQ(app.exitStatus(10s), 0) << app.output().toStdString();
}

// The icons a window carries for the desktop's window list, title bar and
// switcher (_NET_WM_ICON): each one's side and the colour near its top
// middle, inside the tile.
struct WindowIcon {
  int side = 0;
  QRgb top = 0;
};
std::vector<WindowIcon> windowIcons(std::uint32_t window) {
  const auto shown =
      run("xprop", {"-id", QString::number(window), "-f", "_NET_WM_ICON", "32c", "_NET_WM_ICON"});
  const auto values = shown.section('=', 1).split(',');
  std::vector<WindowIcon> icons;
  for (qsizetype at = 0; at + 1 < values.size();) {
    const int width = values[at].trimmed().toInt();
    const int height = values[at + 1].trimmed().toInt();
    if (width <= 0 || height <= 0 || at + 2 + qsizetype(width) * height > values.size()) break;
    icons.push_back({width, QRgb(values[at + 2 + width + width / 2].trimmed().toUInt())});
    at += 2 + qsizetype(width) * height;
  }
  return icons;
}

bool near(QRgb colour, QRgb expected) {
  return std::abs(qRed(colour) - qRed(expected)) < 8 && std::abs(qGreen(colour) - qGreen(expected)) < 8 &&
         std::abs(qBlue(colour) - qBlue(expected)) < 8 && qAlpha(colour) > 240;
}

// The installed theme's icon, and where the theme has none the
// application's own drawing of it (the accent tile), down to the sizes of
// a window list.
TEST_F(LaunchTest, UnderXTheWindowCarriesTheApplicationsIcon) {
  const auto withoutTheme = folder / "no-theme";
  const auto withTheme = folder / "theme";
  const auto themeFolder = withTheme / "icons" / "hicolor";
  std::filesystem::create_directories(themeFolder / "32x32" / "apps");
  test::writeFile(themeFolder / "index.theme", "[Icon Theme]\nName=Hicolor\nDirectories=32x32/apps\n\n"
                                               "[32x32/apps]\nSize=32\nType=Fixed\n");
  QImage red(32, 32, QImage::Format_ARGB32);
  red.fill(QColor(255, 0, 0));
  ASSERT_TRUE(red.save(QString::fromStdString((themeFolder / "32x32/apps/com.velmora.app.png").string())));

  test::XKeys keys;
  ASSERT_TRUE(keys.connected());
  for (const auto& [dataFolder, colour] :
       {std::pair{withoutTheme, qRgb(0x0A, 0x64, 0xD8)}, std::pair{withTheme, qRgb(255, 0, 0)}}) {
    SCOPED_TRACE(dataFolder.filename().string());
    Launched app(folder, "xcb", {{"XDG_DATA_DIRS", QString::fromStdString(dataFolder.string())}});
    ASSERT_TRUE(QTest::qWaitFor([&] { return keys.window("velmora") != 0; }, 30000))
        << app.output().toStdString();
    std::vector<WindowIcon> icons;
    EXPECT_TRUE(
        QTest::qWaitFor([&] { return !(icons = windowIcons(keys.window("velmora"))).empty(); }, 10000));
    std::vector<int> sides;
    for (const auto& icon : icons) {
      sides.push_back(icon.side);
      EXPECT_TRUE(near(icon.top, colour)) << icon.side << ": " << std::hex << icon.top;
    }
    EXPECT_NE(std::find(sides.begin(), sides.end(), 32), sides.end());
    if (dataFolder == withoutTheme) {
      EXPECT_NE(std::find(sides.begin(), sides.end(), 16), sides.end());
    }
    app.signal(SIGTERM);
    EXPECT_EQ(app.exitStatus(), 0) << app.output().toStdString();
  }
}

TEST_F(LaunchTest, UnderXEscapeClosesTheTrayPanel) {
  test::XKeys keys;
  ASSERT_TRUE(keys.connected());
  test::FakeStatusNotifierWatcher tray;
  Launched app(folder, "xcb");
  ASSERT_TRUE(QTest::qWaitFor([&] { return !tray.items().isEmpty(); }, 30000)) << app.output().toStdString();
  // A click on the tray icon, as the host tells it.
  const auto item = tray.items().first();
  const auto service = item.section('/', 0, 0);
  auto click = QDBusMessage::createMethodCall(service, "/StatusNotifierItem", "org.kde.StatusNotifierItem",
                                              "Activate");
  click << 10 << 10;
  QDBusConnection::sessionBus().call(click);
  // The panel, not the main window a new user also sees: narrower.
  const auto panel = [&] { return keys.window("velmora", 600); };
  ASSERT_TRUE(QTest::qWaitFor([&] { return panel() != 0; }, 10000)) << app.output().toStdString();
  // The window is mapped before the panel takes the keyboard: a key that
  // comes too early is lost, so Escape is pressed again until it closes.
  EXPECT_TRUE(QTest::qWaitFor(
      [&] {
        if (const auto window = panel()) keys.type(window, escapeKey);
        QTest::qWait(500);
        return panel() == 0;
      },
      10000))
      << app.output().toStdString();
  EXPECT_TRUE(app.running());
  app.signal(SIGTERM);
  EXPECT_EQ(app.exitStatus(), 0) << app.output().toStdString();
}

// The Plaud service, answering nothing until the test lets it go.
class SilentService {
public:
  SilentService()
      : server_([this](httplib::Server& server) {
          server.Get(".*", [this](const httplib::Request&, httplib::Response& response) {
            std::unique_lock lock(mutex_);
            ++requests_;
            released_.wait_for(lock, 60s, [this] { return free_; });
            response.status = 503;
          });
        }) {}
  ~SilentService() { release(); }

  std::string url() const { return server_.url(); }
  int requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
  }
  void release() {
    std::lock_guard lock(mutex_);
    free_ = true;
    released_.notify_all();
  }

private:
  mutable std::mutex mutex_;
  std::condition_variable released_;
  int requests_ = 0;
  bool free_ = false;
  // Last, so that it stops before the state it serves goes.
  test::LoopbackServer server_;
};

TEST_F(LaunchTest, SigtermWithASyncRunningCancelsItAndQuitsOnceItHasEnded) {
  SilentService plaud;
  TokenStore(folder / "home" / "tokens.json")
      .save(TokenSet{"access-1", "refresh-1", "bearer", WallClock::system().now().seconds() * 1000});
  // The scheduler's fire at launch starts a sync, which waits for Plaud.
  Launched app(folder, "offscreen",
               {{"VELMORA_SCHEDULER", "1"}, {"VELMORA_API_BASE", QString::fromStdString(plaud.url())}});
  ASSERT_TRUE(QTest::qWaitFor([&] { return plaud.requests() > 0; }, 30000)) << app.output().toStdString();

  app.signal(SIGTERM);
  EXPECT_EQ(app.exitStatus(), 0) << app.output().toStdString();
  EXPECT_TRUE(app.logged(
      {"quit asked by a signal", "quitting: winding down", "cancelling the running job", "info: quitting"}))
      << app.output().toStdString();
  EXPECT_FALSE(app.output().contains("without waiting longer")) << app.output().toStdString();
}

// Without a tray host the panel's recording section and Quit are in the
// main window.
TEST_F(AccessibleLaunchTest, WithoutATrayTheWindowStartsAndStopsARecordingAndQuits) {
  auto app = launch();
  test::AccessibleApp controls(app.pid());
  const auto start = controls.waitFor("push button", "Start recording");
  ASSERT_TRUE(start) << controls.dump().toStdString() << app.output().toStdString();
  EXPECT_TRUE(controls.find("push button", "Record a video too, or import audio files"));

  controls.press(*start);
  const auto stop = controls.waitFor("push button", "Stop");
  ASSERT_TRUE(stop) << controls.dump().toStdString() << app.output().toStdString();
  // Past the shortest recording that is kept, counted in written sound: a
  // loaded machine delivers it later than the clock says.
  ASSERT_TRUE(QTest::qWaitFor([&] { return recorded() >= 3s; }, 60000)) << app.output().toStdString();
  controls.press(*stop);
  ASSERT_TRUE(controls.waitFor("push button", "Start recording")) << app.output().toStdString();
  EXPECT_TRUE(QTest::qWaitFor([&] { return recordings().size() == 1; }, 10000)) << app.output().toStdString();

  const auto quit = controls.find("push button", "Quit velmora");
  ASSERT_TRUE(quit) << controls.dump().toStdString();
  controls.press(*quit);
  EXPECT_EQ(app.exitStatus(), 0) << app.output().toStdString();
}

// The application once vanished ten seconds into its first recording: the
// first recording of a launch runs well past that with sound on the
// microphone and the computer's sound, the program alive every moment, and
// is kept whole.
TEST_F(AccessibleLaunchTest, TheFirstRecordingRunsPastTenSecondsAndIsKept) {
  const auto tone = folder / "tone.wav";
  test::runTool("sox", {"-n", "-r", "48000", "-c", "1", tone.string(), "synth", "20", "sine", "300"});
  std::vector<std::unique_ptr<QProcess>> sounds;
  for (const char* sink : {"micfeed", "speaker"}) {
    sounds.push_back(std::make_unique<QProcess>());
    sounds.back()->start("paplay", {QString("--device=") + sink, QString::fromStdString(tone.string())});
  }
  auto app = launch();
  test::AccessibleApp controls(app.pid());
  const auto start = controls.waitFor("push button", "Start recording");
  ASSERT_TRUE(start) << controls.dump().toStdString() << app.output().toStdString();
  controls.press(*start);
  const auto stop = controls.waitFor("push button", "Stop");
  ASSERT_TRUE(stop) << controls.dump().toStdString() << app.output().toStdString();
  EXPECT_TRUE(QTest::qWaitFor(
      [&] {
        EXPECT_TRUE(app.running()) << app.output().toStdString();
        return !app.running() || recorded() >= 14s;
      },
      90000))
      << app.output().toStdString();
  ASSERT_TRUE(app.running()) << app.output().toStdString();
  controls.press(*stop);
  ASSERT_TRUE(controls.waitFor("push button", "Start recording")) << app.output().toStdString();
  EXPECT_TRUE(QTest::qWaitFor([&] { return recordings().size() == 1; }, 10000)) << app.output().toStdString();
  EXPECT_TRUE(archiveFiles("audio.ogg.part").empty());
  for (auto& sound : sounds) sound->kill();

  app.signal(SIGTERM);
  EXPECT_EQ(app.exitStatus(), 0) << app.output().toStdString();
}

TEST_F(AccessibleLaunchTest, ImportAudioOpensAFileDialogAndImportsTheChosenFile) {
  const auto audio = folder / "talk.wav";
  test::writeFloatWav(audio, 16000, 1, std::vector<float>(3 * 16000, 0.1f));
  auto app = launch();
  test::AccessibleApp controls(app.pid());
  const auto button =
      controls.waitFor("push button", QString::fromStdString(std::string(ImportText::button)));
  ASSERT_TRUE(button) << controls.dump().toStdString() << app.output().toStdString();

  controls.press(*button);
  const auto accept =
      controls.waitFor("push button", QString::fromStdString(std::string(ImportText::panelPrompt)));
  ASSERT_TRUE(accept) << controls.dump().toStdString() << app.output().toStdString();
  EXPECT_TRUE(controls.find("label", QString::fromStdString(std::string(ImportText::panelMessage))))
      << controls.dump().toStdString();
  // Named whole; its long patterns are not shown.
  EXPECT_TRUE(controls.find("combo box", "Audio files")) << controls.dump().toStdString();
  const auto fileName = controls.find("text", "File name:");
  ASSERT_TRUE(fileName) << controls.dump().toStdString();
  ASSERT_TRUE(controls.setText(*fileName, QString::fromStdString(audio.string())));
  controls.press(*accept);

  EXPECT_TRUE(QTest::qWaitFor([&] { return recordings().size() == 1; }, 30000)) << app.output().toStdString();
  app.signal(SIGTERM);
  EXPECT_EQ(app.exitStatus(), 0) << app.output().toStdString();
}

// The accent colour of either theme, in which focus rings are drawn.
bool accent(QRgb pixel) {
  const auto colour = pixel & 0xffffff;
  return colour == 0x0a64d8 || colour == 0x2f7cf0;
}

constexpr std::uint32_t returnKey = 0xff0d;
constexpr std::uint32_t tabKey = 0xff09;
constexpr std::uint32_t spaceKey = 0x20;
constexpr std::uint32_t upKey = 0xff52;
constexpr std::uint32_t downKey = 0xff54;
constexpr std::uint32_t homeKey = 0xff50;
constexpr std::uint32_t pageDownKey = 0xff56;
constexpr std::uint32_t endKey = 0xff57;

// A local model server that refuses every request, counting them.
struct RefusingModelServer {
  std::atomic<int> asked = 0;
  test::LoopbackServer server{[this](httplib::Server& routes) {
    const auto refuse = [this](const httplib::Request&, httplib::Response& response) {
      ++asked;
      response.status = 500;
    };
    routes.Get(".*", refuse);
    routes.Post(".*", refuse);
  }};
};

// The window of a new user under X, its controls reached over the
// accessibility bus and its keys typed as a user types them.
struct KeyboardLaunchTest : AccessibleLaunchTest {
  test::XKeys keys;

  std::filesystem::path archive() const { return folder / "Velmora"; }
  std::filesystem::path home() const { return folder / "home"; }

  // A transcribed recording of the archive, with a summary when one is given.
  void addRecording(const std::string& id, const std::optional<std::string>& summary = std::nullopt,
                    std::string_view startAt = "2025-03-01T09:00:00Z") const {
    auto manifest = test::plaudRecording(id, test::at(startAt));
    manifest.transcript = test::transcriptOf(test::audioDigest);
    manifest.transcript->speakers = 1;
    if (summary)
      manifest.summary =
          SummaryEntry{"Plan", "summary.md", "local", "qwen", "0", test::at("2025-03-01T10:00:00Z")};
    Archive(archive(), "UTC").createFolder(id, manifest.startAt, [&](const std::filesystem::path& staging) {
      test::writeFile(staging / "audio.ogg", "abcd");
      test::writeFile(staging / "transcript.md", "# T\n");
      test::writeFile(staging / ".transcript.json",
                      R"({"language_code":"en","text":"","words":[{"text":"hi","type":"word","start":0,)"
                      R"("end":1,"speaker_id":"speaker_0"}]})");
      if (summary) test::writeFile(staging / "summary.md", *summary);
      Archive::writeManifest(manifest, staging);
    });
  }
  void writeSettings(const Settings& settings) const {
    std::filesystem::create_directories(home());
    SettingsStore::write(settings, home() / "settings.json", folder.path());
  }
  // Launched on one recording with a summary, whose summary model `local` serves.
  Launched launchWithSummary(const RefusingModelServer& local) {
    Settings settings;
    settings.processing.summaryModel = ModelChoice{ModelProvider::local, "qwen"};
    writeSettings(settings);
    addRecording("rec", "# Plan\n\nWhat was agreed.\n");
    return launch({{"VELMORA_LOCAL_API_BASE", QString::fromStdString(local.server.url())}});
  }

  std::uint32_t window() const { return keys.window("velmora"); }
  void type(std::uint32_t keysym) const { keys.type(window(), keysym); }
  // The open recording's Summary tab shown, its Regenerate button once it
  // may be pressed.
  std::optional<test::AccessibleApp::Node> summaryRegenerate(test::AccessibleApp& controls, Launched& app) {
    const auto tab = waitFor(controls, app, "page tab", "Summary");
    if (!tab) return std::nullopt;
    controls.press(*tab);
    const auto regenerate = waitFor(controls, app, "push button", "Regenerate summary\u2026");
    const bool enabled = regenerate && QTest::qWaitFor([&] { return controls.enabled(*regenerate); }, 10000);
    EXPECT_TRUE(enabled) << app.output().toStdString();
    return enabled ? regenerate : std::nullopt;
  }
  // Whether the window draws a focus ring around the node: pixels in the
  // accent colour just outside its bounds, where a ring lies.
  bool ringAround(test::AccessibleApp& controls, const test::AccessibleApp::Node& node) const {
    const auto info = run("xwininfo", {"-id", QString::number(window())});
    const auto absolute = [&](const char* axis) {
      return info.section(QString("Absolute upper-left %1:").arg(axis), 1)
          .section('\n', 0, 0)
          .trimmed()
          .toInt();
    };
    const auto bounds = controls.extents(node).translated(-absolute("X"), -absolute("Y"));
    const auto picture = test::xWindowPicture(window());
    int ring = 0;
    for (int y = bounds.top() - 4; y <= bounds.bottom() + 4; ++y)
      for (int x = bounds.left() - 4; x <= bounds.right() + 4; ++x)
        if (!bounds.contains(x, y) && picture.valid(x, y) && accent(picture.pixel(x, y))) ++ring;
    return ring >= bounds.width();
  }
  // The control that holds the keys has its ring drawn, once the window
  // shows what the last key did.
  testing::AssertionResult focusShown(test::AccessibleApp& controls, const QString& expected = {}) const {
    std::optional<test::AccessibleApp::Node> node;
    const bool shown = QTest::qWaitFor(
        [&] {
          node = controls.focusedNode();
          return node && (expected.isEmpty() || controls.focused() == expected) &&
                 ringAround(controls, *node);
        },
        10000);
    if (shown) return testing::AssertionSuccess();
    return testing::AssertionFailure()
           << "the keys are on \"" << controls.focused().toStdString() << "\", its ring "
           << (node && ringAround(controls, *node) ? "" : "not ") << "drawn";
  }
  // Waits for the window and for the control a screen reader finds in it.
  std::optional<test::AccessibleApp::Node> waitFor(test::AccessibleApp& controls, Launched& app,
                                                   const QString& role, const QString& name) {
    auto found = controls.waitFor(role, name);
    EXPECT_TRUE(found) << role.toStdString() << " " << name.toStdString() << "\n"
                       << controls.dump().toStdString() << app.output().toStdString();
    return found;
  }
  bool gone(test::AccessibleApp& controls, const QString& role, const QString& name) {
    return QTest::qWaitFor([&] { return !controls.find(role, name); }, 10000);
  }
  // Opens the recordings pane and selects its first row by the keyboard.
  bool selectFirstRecording(test::AccessibleApp& controls, Launched& app) {
    const auto pane = waitFor(controls, app, "page tab", "Recordings");
    if (!pane) return false;
    controls.press(*pane);
    const auto open = waitFor(controls, app, "push button", "Open");
    if (!open) return false;
    // The table holds the keys from the start; a key typed before the
    // window has the focus is lost, so Down is typed until a row is chosen.
    return QTest::qWaitFor(
        [&] {
          type(downKey);
          QTest::qWait(300);
          return controls.enabled(*open);
        },
        10000);
  }
};

// From the application menu the window opens beside the tray icon; the
// autostart entry's start at login stays in the tray, also when another
// instance runs, until the user starts it again.
// A user of some time, with a recording: the window does not open at launch
// by itself, as it does for a new user.
struct TrayLaunchTest : KeyboardLaunchTest {
  void SetUp() override { addRecording("kept"); }
};

TEST_F(TrayLaunchTest, UnderXALaunchByTheUserShowsTheWindowAndAStartAtLoginStaysInTheTray) {
  {
    test::FakeStatusNotifierWatcher tray;
    Launched byUser(folder, "xcb");
    ASSERT_TRUE(QTest::qWaitFor([&] { return !tray.items().isEmpty(); }, 30000))
        << byUser.output().toStdString();
    EXPECT_TRUE(QTest::qWaitFor([] { return windowShown("velmora"); }, 10000))
        << byUser.output().toStdString();
    byUser.signal(SIGTERM);
    EXPECT_EQ(byUser.exitStatus(), 0) << byUser.output().toStdString();
  }
  ASSERT_TRUE(QTest::qWaitFor([] { return !instanceRuns() && !windowShown("velmora"); }, 10000));

  test::FakeStatusNotifierWatcher tray;
  Launched first(folder, "xcb", {}, {"--autostart"});
  ASSERT_TRUE(QTest::qWaitFor([&] { return !tray.items().isEmpty(); }, 30000))
      << first.output().toStdString();
  ASSERT_TRUE(QTest::qWaitFor(instanceRuns, 30000));
  QTest::qWait(1000);
  EXPECT_FALSE(windowShown("velmora"));

  Launched atLogin(folder, "xcb", {}, {"--autostart"});
  EXPECT_EQ(atLogin.exitStatus(), 0) << atLogin.output().toStdString();
  QTest::qWait(1000);
  EXPECT_FALSE(windowShown("velmora"));

  Launched second(folder, "xcb");
  EXPECT_EQ(second.exitStatus(), 0) << second.output().toStdString();
  EXPECT_TRUE(QTest::qWaitFor([] { return windowShown("velmora"); }, 10000)) << first.output().toStdString();

  first.signal(SIGTERM);
  EXPECT_EQ(first.exitStatus(), 0) << first.output().toStdString();
}

TEST_F(KeyboardLaunchTest, TabReachesTheListReturnOpensARowAndEscapeGivesTheKeysBackToThatRow) {
  ASSERT_TRUE(keys.connected());
  addRecording("older", std::nullopt, "2025-03-01T09:00:00Z");
  addRecording("newer", std::nullopt, "2025-03-02T09:00:00Z");
  auto app = launch();
  test::AccessibleApp controls(app.pid());
  const auto pane = waitFor(controls, app, "page tab", "Recordings");
  ASSERT_TRUE(pane);
  controls.press(*pane);
  const auto import =
      waitFor(controls, app, "push button", QString::fromStdString(std::string(ImportText::button)));
  ASSERT_TRUE(import);
  ASSERT_TRUE(QTest::qWaitFor([&] { return window() != 0; }, 10000));

  // Tab from the control before the list reaches the list; a key typed
  // before the window has the keyboard is lost, so the step is taken again.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        controls.focus(*import);
        type(tabKey);
        QTest::qWait(300);
        return controls.focused() == "list: Recordings";
      },
      15000))
      << controls.focused().toStdString() << "\n"
      << app.output().toStdString();
  // The arrows choose a row, the second one here: the older recording.
  type(downKey);
  ASSERT_TRUE(QTest::qWaitFor([&] { return controls.focused().startsWith("list item: "); }, 5000))
      << controls.focused().toStdString();
  const auto newer = controls.focused();
  type(downKey);
  ASSERT_TRUE(QTest::qWaitFor([&] { return controls.focused() != newer; }, 5000));
  const auto older = controls.focused();
  ASSERT_TRUE(older.startsWith("list item: ")) << older.toStdString();

  type(returnKey);
  ASSERT_TRUE(waitFor(controls, app, "push button", "Back to Recordings"));
  // The opened recording has the keys, not the list it replaced.
  EXPECT_TRUE(QTest::qWaitFor([&] { return controls.focused() == "push button: Back to Recordings"; }, 10000))
      << controls.focused().toStdString();
  type(escapeKey);
  EXPECT_TRUE(gone(controls, "push button", "Back to Recordings")) << app.output().toStdString();
  EXPECT_TRUE(QTest::qWaitFor([&] { return controls.focused() == older; }, 10000))
      << controls.focused().toStdString() << " instead of " << older.toStdString();
  app.signal(SIGTERM);
  EXPECT_EQ(app.exitStatus(), 0) << app.output().toStdString();
}

TEST_F(KeyboardLaunchTest, ALongListTellsAllItsRowsAndTheKeysMoveThroughItInSight) {
  ASSERT_TRUE(keys.connected());
  constexpr int count = 526;
  for (int row = 0; row < count; ++row) {
    char startAt[32];
    std::snprintf(startAt, sizeof startAt, "2025-03-01T%02d:%02d:00Z", row / 60, row % 60);
    addRecording("r" + std::to_string(row), std::nullopt, startAt);
  }
  auto app = launch();
  test::AccessibleApp controls(app.pid());
  ASSERT_TRUE(selectFirstRecording(controls, app)) << controls.focused().toStdString();
  const auto list = controls.find("list", "Recordings");
  ASSERT_TRUE(list) << controls.dump().toStdString();
  EXPECT_EQ(controls.rowCount(*list), count);
  // A screen reader counts the list's items: one for every row, those out
  // of sight included, each with its texts.
  std::vector<test::AccessibleApp::Element> items;
  for (auto& element : controls.read(list, test::AccessibleApp::Reach::everything))
    if (element.depth == 1 && element.role == "list item") items.push_back(std::move(element));
  ASSERT_EQ(items.size(), std::size_t{count});
  EXPECT_TRUE(items.back().name.startsWith("2025-03-01 00:00, ")) << items.back().name.toStdString();
  EXPECT_FALSE(items.back().has(test::AccessibleApp::State::showing));

  // Each key moves the chosen row, which the list keeps in sight.
  const auto area = controls.extents(*list);
  auto before = controls.focused();
  for (const auto key : {endKey, homeKey, pageDownKey, pageDownKey, endKey}) {
    SCOPED_TRACE(key);
    type(key);
    ASSERT_TRUE(QTest::qWaitFor([&] { return controls.focused() != before; }, 10000))
        << before.toStdString() << app.output().toStdString();
    const auto row = controls.focusedNode();
    ASSERT_TRUE(row);
    before = controls.focused();
    EXPECT_TRUE(before.startsWith("list item: ")) << before.toStdString();
    EXPECT_TRUE(area.contains(controls.extents(*row))) << before.toStdString();
  }
  app.signal(SIGTERM);
  EXPECT_EQ(app.exitStatus(), 0) << app.output().toStdString();
}

// The list is drawn first as the last run left it (the scan index), and
// then as the archive is: a recording changed, one added and one removed
// while the application was closed are shown as they are.
TEST_F(KeyboardLaunchTest, TheListAsTheLastRunLeftItIsCheckedAndShownAsTheArchiveIs) {
  const auto folderOf = [&](const std::string& id) {
    for (const auto& folder : recordings())
      if (Archive::readManifest(folder).id == id) return folder;
    ADD_FAILURE() << "no recording " << id;
    return std::filesystem::path();
  };
  const auto retitle = [&](const std::string& id, const std::string& title) {
    const auto folder = folderOf(id);
    auto manifest = Archive::readManifest(folder);
    ASSERT_TRUE(manifest.setTitle(title, test::at("2025-04-01T10:00:00Z")));
    Archive::writeManifest(manifest, folder);
  };
  addRecording("changed", std::nullopt, "2025-03-01T09:00:00Z");
  addRecording("removed", std::nullopt, "2025-03-02T09:00:00Z");
  retitle("changed", "Before the change");
  retitle("removed", "Removed while closed");
  // As the last run kept it: its stamps settled before it was kept.
  test::letChangesSettle(archive());
  std::filesystem::create_directories(home());
  ArchiveScanCache(home() / "scan-index").scan(Archive(archive(), "UTC"));
  ASSERT_TRUE(std::filesystem::exists(home() / "scan-index"));
  retitle("changed", "Changed while closed");
  addRecording("added", std::nullopt, "2025-03-03T09:00:00Z");
  retitle("added", "Added while closed");
  std::filesystem::remove_all(folderOf("removed"));

  auto app = launch();
  test::AccessibleApp controls(app.pid());
  const auto pane = waitFor(controls, app, "page tab", "Recordings");
  ASSERT_TRUE(pane);
  controls.press(*pane);
  const auto listed = [&] {
    std::vector<QString> names;
    if (const auto list = controls.find("list", "Recordings"))
      for (const auto& element : controls.read(list, test::AccessibleApp::Reach::everything))
        if (element.depth == 1 && element.role == "list item") names.push_back(element.name);
    return names;
  };
  const auto shows = [](const std::vector<QString>& names, const char* title) {
    return std::any_of(names.begin(), names.end(), [&](const QString& name) { return name.contains(title); });
  };
  struct Case {
    const char* change;
    const char* title;
    bool shown;
  };
  const std::vector<Case> cases = {
      {"changed", "Changed while closed", true},
      {"changed, as it was", "Before the change", false},
      {"added", "Added while closed", true},
      {"removed", "Removed while closed", false},
  };
  const auto asTheArchiveIs = [&] {
    const auto names = listed();
    return names.size() == 2 && std::all_of(cases.begin(), cases.end(),
                                            [&](const Case& c) { return shows(names, c.title) == c.shown; });
  };
  // A generous bound for a loaded machine: the figure itself is the benchmark's.
  const bool shown = QTest::qWaitFor(asTheArchiveIs, 30000);
  const auto names = listed();
  for (const auto& c : cases) EXPECT_EQ(shows(names, c.title), c.shown) << c.change;
  EXPECT_TRUE(shown) << app.output().toStdString();
  // The first rows were those of the index, before the check; the line
  // may reach the test after the rows.
  EXPECT_TRUE(QTest::qWaitFor(
      [&] { return app.output().contains("recordings list: 2 rows as the archive was last seen"); }, 10000))
      << app.output().toStdString();
  app.signal(SIGTERM);
  EXPECT_EQ(app.exitStatus(), 0) << app.output().toStdString();
}

TEST_F(KeyboardLaunchTest, TheMenuKeyAndShiftF10OfferTheMenuOfTheChosenRow) {
  ASSERT_TRUE(keys.connected());
  addRecording("rec");
  auto app = launch();
  test::AccessibleApp controls(app.pid());
  ASSERT_TRUE(selectFirstRecording(controls, app)) << controls.dump().toStdString();

  struct Case {
    const char* name;
    std::uint32_t keysym;
    test::XKeys::Held held;
  };
  for (const auto& key : {Case{"Shift+F10", 0xffc7, test::XKeys::Held::shift},
                          Case{"Menu", 0xff67, test::XKeys::Held::nothing}}) {
    SCOPED_TRACE(key.name);
    keys.type(window(), key.keysym, key.held);
    ASSERT_TRUE(controls.waitFor("menu item", "Open", std::chrono::seconds(10)))
        << controls.dump().toStdString();
    EXPECT_TRUE(controls.find("menu item", "Delete\u2026"));
    // The menu has the keys: Escape closes it and gives them back to the row.
    EXPECT_TRUE(QTest::qWaitFor([&] { return controls.focused().contains("menu"); }, 5000))
        << controls.focused().toStdString();
    type(escapeKey);
    EXPECT_TRUE(gone(controls, "menu item", "Open")) << app.output().toStdString();
    EXPECT_TRUE(QTest::qWaitFor([&] { return controls.focused().startsWith("list item: "); }, 5000))
        << controls.focused().toStdString();
  }
  app.signal(SIGTERM);
  EXPECT_EQ(app.exitStatus(), 0) << app.output().toStdString();
}

TEST_F(KeyboardLaunchTest, ReturnMovesARecordingToTheTrashOnceAskedAndEscapeKeepsIt) {
  ASSERT_TRUE(keys.connected());
  addRecording("rec");
  auto app = launch();
  test::AccessibleApp controls(app.pid());
  ASSERT_TRUE(selectFirstRecording(controls, app)) << controls.dump().toStdString();
  const auto remove = waitFor(controls, app, "push button", "Delete\u2026");
  ASSERT_TRUE(remove);

  // The alert is there while its confirming button is.
  controls.press(*remove);
  ASSERT_TRUE(waitFor(controls, app, "push button", "Move to Trash"));
  type(escapeKey);
  EXPECT_TRUE(gone(controls, "push button", "Move to Trash")) << app.output().toStdString();
  QTest::qWait(500);
  EXPECT_EQ(recordings().size(), 1u);

  controls.press(*remove);
  ASSERT_TRUE(waitFor(controls, app, "push button", "Move to Trash"));
  type(returnKey);
  EXPECT_TRUE(QTest::qWaitFor([&] { return recordings().empty(); }, 10000)) << app.output().toStdString();
  EXPECT_FALSE(std::filesystem::is_empty(folder / ".local" / "share" / "Trash" / "files"));
  app.signal(SIGTERM);
  EXPECT_EQ(app.exitStatus(), 0) << app.output().toStdString();
}

TEST_F(KeyboardLaunchTest, ReturnRegeneratesTheSummaryOnceAskedAndEscapeDoesNot) {
  ASSERT_TRUE(keys.connected());
  RefusingModelServer local;
  auto app = launchWithSummary(local);
  test::AccessibleApp controls(app.pid());
  ASSERT_TRUE(selectFirstRecording(controls, app)) << controls.dump().toStdString();
  // Return on the chosen row opens it.
  type(returnKey);
  const auto regenerate = summaryRegenerate(controls, app);
  ASSERT_TRUE(regenerate);
  const auto before = local.asked.load();

  controls.press(*regenerate);
  ASSERT_TRUE(waitFor(controls, app, "push button", "Regenerate"));
  type(escapeKey);
  EXPECT_TRUE(gone(controls, "push button", "Regenerate")) << app.output().toStdString();
  QTest::qWait(500);
  EXPECT_EQ(local.asked.load(), before);

  controls.press(*regenerate);
  ASSERT_TRUE(waitFor(controls, app, "push button", "Regenerate"));
  type(returnKey);
  EXPECT_TRUE(QTest::qWaitFor([&] { return local.asked.load() > before; }, 15000))
      << app.output().toStdString();
  app.signal(SIGTERM);
  EXPECT_EQ(app.exitStatus(), 0) << app.output().toStdString();
}

// How many pixels of the window are in the accent colour of either theme.
qsizetype accentPixels(const QImage& picture) {
  qsizetype count = 0;
  for (int y = 0; y < picture.height(); ++y)
    for (int x = 0; x < picture.width(); ++x)
      if (accent(picture.pixel(x, y))) ++count;
  return count;
}

TEST_F(KeyboardLaunchTest, TabShowsTheFocusAndTabTabSpaceLeavesPlaudLoggedIn) {
  ASSERT_TRUE(keys.connected());
  test::LoopbackServer plaud([](httplib::Server& server) {
    server.Get(".*", [](const httplib::Request&, httplib::Response& response) { response.status = 503; });
  });
  const auto tokens = home() / "tokens.json";
  TokenStore(tokens).save(
      TokenSet{"access-1", "refresh-1", "bearer", (WallClock::system().now().seconds() + 3600) * 1000});
  auto app = launch({{"VELMORA_API_BASE", QString::fromStdString(plaud.url())}});
  test::AccessibleApp controls(app.pid());
  ASSERT_TRUE(waitFor(controls, app, "push button", "Log out"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return window() != 0; }, 10000));
  QTest::qWait(500);
  const auto unfocused = accentPixels(test::xWindowPicture(window()));

  // The first Tab, typed again until the window has the keyboard, draws a
  // ring around the control it reaches.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        type(tabKey);
        QTest::qWait(300);
        return accentPixels(test::xWindowPicture(window())) > unfocused + 40;
      },
      10000))
      << app.output().toStdString();
  type(tabKey);
  type(spaceKey);
  QTest::qWait(1500);
  EXPECT_TRUE(std::filesystem::exists(tokens)) << app.output().toStdString();
  EXPECT_FALSE(app.output().contains("logged out")) << app.output().toStdString();
  app.signal(SIGTERM);
  EXPECT_EQ(app.exitStatus(), 0) << app.output().toStdString();
}

TEST_F(KeyboardLaunchTest, ReturnInAKeyFieldStoresThatKey) {
  ASSERT_TRUE(keys.connected());
  test::FakeElevenLabs service;
  auto app = launch({{"VELMORA_ELEVENLABS_API_BASE", QString::fromStdString(service.base())}});
  test::AccessibleApp controls(app.pid());
  // The Overview's warning leads to the key's field, with the cursor in it.
  const auto addKey = waitFor(controls, app, "push button", "Add key\u2026");
  ASSERT_TRUE(addKey);
  ASSERT_TRUE(QTest::qWaitFor([&] { return window() != 0; }, 10000));
  const auto settingsFile = home() / "settings.json";
  const auto settingsText = [&] {
    return std::filesystem::exists(settingsFile) ? test::readFile(settingsFile) : std::string();
  };
  const auto settingsBefore = settingsText();
  controls.press(*addKey);
  ASSERT_TRUE(waitFor(controls, app, "push button", "Save"));
  QTest::qWait(500);
  for (const char character : service.key()) type(static_cast<unsigned char>(character));
  type(returnKey);
  const auto stored = home() / "elevenlabs.key";
  EXPECT_TRUE(QTest::qWaitFor([&] { return std::filesystem::exists(stored); }, 10000))
      << app.output().toStdString();
  EXPECT_EQ(test::readFile(stored).find(service.key()), 0u);
  // Return stored the key alone, not the settings.
  EXPECT_EQ(settingsText(), settingsBefore);
  app.signal(SIGTERM);
  EXPECT_EQ(app.exitStatus(), 0) << app.output().toStdString();
}

// What a screen reader may read of a masked field: its bullets, or nothing.
bool masked(const QString& text) {
  return std::all_of(text.begin(), text.end(), [](QChar character) { return character == QChar(0x2022); });
}

// Any program of the session may read the accessibility bus: a key typed
// into its field is told there as bullets only, by every interface and
// every text change, and it is gone from the field once the pane is left or
// the window closed.
TEST_F(KeyboardLaunchTest, NoCharacterTypedIntoAKeyFieldReachesTheAccessibilityBus) {
  ASSERT_TRUE(keys.connected());
  Settings settings;
  settings.storage.enabled = true;
  settings.storage.endpoint = "https://s3.example.com";
  settings.storage.bucket = "archive";
  writeSettings(settings);
  // A tray to close the window into.
  test::FakeStatusNotifierWatcher tray;
  auto app = launch();
  test::AccessibleApp controls(app.pid());
  test::AccessibleEvents events(controls.bus());
  ASSERT_TRUE(events.listening());
  const auto showPane = [&](const QString& name) {
    const auto pane = waitFor(controls, app, "page tab", name);
    if (pane) controls.press(*pane);
    return pane && waitFor(controls, app, "heading", name);
  };
  ASSERT_TRUE(showPane("Settings"));
  ASSERT_TRUE(QTest::qWaitFor([&] { return window() != 0; }, 10000));
  // The fields below the window's view included.
  const auto field = [&](const QString& name) -> std::optional<test::AccessibleApp::Node> {
    for (const auto& element : controls.read(std::nullopt, test::AccessibleApp::Reach::everything))
      if (element.name == name && element.role.endsWith("text")) return element.node;
    return std::nullopt;
  };
  const QStringList names{"Secret access key", "ElevenLabs API key", "Anthropic API key", "OpenAI API key",
                          "OpenRouter API key"};
  const QString typed = "zq7xw9vj";
  QStringList paths;
  const auto typeIntoEach = [&] {
    for (const auto& name : names) {
      SCOPED_TRACE(name.toStdString());
      const auto node = field(name);
      ASSERT_TRUE(node) << controls.dump().toStdString();
      paths.append(node->path);
      ASSERT_TRUE(QTest::qWaitFor(
          [&] {
            controls.focus(*node);
            return controls.has(*node, test::AccessibleApp::State::focused);
          },
          10000));
      for (const auto character : typed.toLatin1()) type(static_cast<unsigned char>(character));
      ASSERT_TRUE(QTest::qWaitFor([&] { return controls.element(*node).text.size() == typed.size(); }, 10000))
          << controls.element(*node).text.size();
      const auto read = controls.element(*node);
      EXPECT_TRUE(masked(read.text)) << read.text.toStdString();
      EXPECT_EQ(read.name, name);
      EXPECT_FALSE(read.description.contains(typed.left(1))) << read.description.toStdString();
      EXPECT_FALSE(controls.value(*node));
    }
  };
  const auto expectEmpty = [&] {
    for (const auto& name : names) {
      const auto node = field(name);
      ASSERT_TRUE(node) << name.toStdString();
      EXPECT_EQ(controls.element(*node).text.size(), 0) << name.toStdString();
    }
  };

  typeIntoEach();
  ASSERT_TRUE(showPane("Overview"));
  ASSERT_TRUE(showPane("Settings"));
  expectEmpty();

  typeIntoEach();
  keys.close(window());
  ASSERT_TRUE(QTest::qWaitFor([&] { return window() == 0; }, 10000)) << app.output().toStdString();
  // Started again, the running one shows its window, at the pane it showed.
  Launched again(folder, "xcb");
  EXPECT_EQ(again.exitStatus(), 0) << again.output().toStdString();
  ASSERT_TRUE(waitFor(controls, app, "heading", "Settings"));
  expectEmpty();

  for (const auto& change : events.textChanges()) {
    if (!paths.contains(change.path)) continue;
    EXPECT_TRUE(masked(change.characters))
        << change.kind.toStdString() << " " << change.characters.toStdString();
  }
  app.signal(SIGTERM);
  EXPECT_EQ(app.exitStatus(), 0) << app.output().toStdString();
}

// Each step of the main road by the keyboard leaves the keys on a control
// in sight, its ring drawn: the opened recording's Back, the rename button
// once the new title is saved, a control beside Regenerate once the alert
// has closed.
TEST_F(KeyboardLaunchTest, TheKeysStayOnAShownControlWithItsRingThroughARecording) {
  ASSERT_TRUE(keys.connected());
  RefusingModelServer local;
  auto app = launchWithSummary(local);
  test::AccessibleApp controls(app.pid());
  ASSERT_TRUE(selectFirstRecording(controls, app)) << controls.dump().toStdString();

  type(returnKey);
  ASSERT_TRUE(waitFor(controls, app, "push button", "Back to Recordings"));
  EXPECT_TRUE(focusShown(controls, "push button: Back to Recordings"));

  const auto rename = waitFor(controls, app, "push button", "Rename");
  ASSERT_TRUE(rename);
  controls.press(*rename);
  ASSERT_TRUE(QTest::qWaitFor([&] { return controls.focused() == "text: Title"; }, 10000))
      << controls.focused().toStdString();
  for (const char character : std::string("agreed")) type(static_cast<unsigned char>(character));
  type(returnKey);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !controls.find("text", "Title"); }, 10000))
      << app.output().toStdString();
  EXPECT_TRUE(focusShown(controls, "push button: Rename"));

  const auto regenerate = summaryRegenerate(controls, app);
  ASSERT_TRUE(regenerate);
  controls.press(*regenerate);
  ASSERT_TRUE(waitFor(controls, app, "push button", "Regenerate"));
  type(returnKey);
  EXPECT_TRUE(gone(controls, "push button", "Regenerate")) << app.output().toStdString();
  EXPECT_TRUE(focusShown(controls));
  app.signal(SIGTERM);
  EXPECT_EQ(app.exitStatus(), 0) << app.output().toStdString();
}

enum class Selected { no, yes };

// After the chosen row went to the Trash, from the list or from the open
// recording, the keys go on from the row that took its place: it holds the
// focus, unselected as the selection lost the row removed, and the arrows
// move from it.
TEST_F(KeyboardLaunchTest, AfterMoveToTrashTheKeysGoOnFromTheRowThatTookItsPlace) {
  ASSERT_TRUE(keys.connected());
  for (const auto* day : {"01", "02", "03", "04"})
    addRecording(std::string("day") + day, std::nullopt, std::string("2025-03-") + day + "T09:00:00Z");
  auto app = launch();
  test::AccessibleApp controls(app.pid());
  ASSERT_TRUE(selectFirstRecording(controls, app)) << controls.dump().toStdString();
  // The rows as the keys reach them, newest first.
  QStringList rows{controls.focused()};
  for (int row = 1; row < 4; ++row) {
    type(downKey);
    ASSERT_TRUE(QTest::qWaitFor([&] { return controls.focused() != rows.back(); }, 5000));
    rows.append(controls.focused());
  }
  type(upKey);
  type(upKey);
  ASSERT_TRUE(QTest::qWaitFor([&] { return controls.focused() == rows[1]; }, 5000));
  const auto trashChosen = [&](std::size_t left) {
    const auto remove = waitFor(controls, app, "push button", "Delete\u2026");
    ASSERT_TRUE(remove);
    controls.press(*remove);
    ASSERT_TRUE(waitFor(controls, app, "push button", "Move to Trash"));
    type(returnKey);
    ASSERT_TRUE(QTest::qWaitFor([&] { return recordings().size() == left; }, 10000))
        << app.output().toStdString();
  };
  const auto expectFocused = [&](const QString& row, Selected selected) {
    EXPECT_TRUE(QTest::qWaitFor([&] { return controls.focused() == row; }, 10000))
        << controls.focused().toStdString() << " instead of " << row.toStdString();
    const auto focused = controls.focusedNode();
    ASSERT_TRUE(focused);
    EXPECT_EQ(controls.has(*focused, test::AccessibleApp::State::selected), selected == Selected::yes);
  };

  trashChosen(3);
  expectFocused(rows[2], Selected::no);
  type(upKey);
  expectFocused(rows[0], Selected::yes);
  type(downKey);
  expectFocused(rows[2], Selected::yes);

  type(returnKey);
  ASSERT_TRUE(waitFor(controls, app, "push button", "Back to Recordings"));
  trashChosen(2);
  EXPECT_TRUE(gone(controls, "push button", "Back to Recordings")) << app.output().toStdString();
  expectFocused(rows[3], Selected::no);
  type(upKey);
  expectFocused(rows[0], Selected::yes);
  app.signal(SIGTERM);
  EXPECT_EQ(app.exitStatus(), 0) << app.output().toStdString();
}

// Started and stopped, a recording leaves the keys on the start button that
// shows again, not on the Stop it hid.
TEST_F(KeyboardLaunchTest, AfterARecordingTheKeysAreOnStartRecording) {
  ASSERT_TRUE(keys.connected());
  // No tray: the window offers the panel's recording section.
  auto app = launch();
  test::AccessibleApp controls(app.pid());
  const auto start = waitFor(controls, app, "push button", "Start recording");
  ASSERT_TRUE(start);
  ASSERT_TRUE(QTest::qWaitFor([&] { return window() != 0; }, 10000));
  ASSERT_TRUE(QTest::qWaitFor(
      [&] {
        controls.focus(*start);
        return controls.focused() == "push button: Start recording";
      },
      10000))
      << controls.focused().toStdString();
  type(spaceKey);
  const auto stop = waitFor(controls, app, "push button", "Stop");
  ASSERT_TRUE(stop);
  EXPECT_TRUE(QTest::qWaitFor([&] { return controls.focused() == "push button: Stop"; }, 10000))
      << controls.focused().toStdString();
  ASSERT_TRUE(QTest::qWaitFor([&] { return recorded() >= 3s; }, 60000)) << app.output().toStdString();
  type(spaceKey);
  ASSERT_TRUE(QTest::qWaitFor([&] { return recordings().size() == 1; }, 30000)) << app.output().toStdString();
  EXPECT_TRUE(focusShown(controls, "push button: Start recording"));
  app.signal(SIGTERM);
  EXPECT_EQ(app.exitStatus(), 0) << app.output().toStdString();
}

} // namespace
} // namespace velmora
