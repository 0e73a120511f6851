#include "FakeSettingsPortal.h"
#include "OverviewScene.h"

#include "app/model/StatusVariant.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QCoreApplication>
#include <QDir>
#include <QDropEvent>
#include <QMimeData>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>

#include <functional>
#include <optional>
#include <utility>

namespace velmora {
namespace {

using test::OverviewScene;

const Timestamp takenAt = Timestamp::fromParts(1'765'540'800, 0);

// The pane alone, or over the window's background as the main window shows it.
QByteArray pane(bool backdrop) {
  return QByteArray(backdrop ? "    Rectangle { objectName: \"backdrop\"; anchors.fill: parent; color: "
                               "Theme.background }\n"
                             : "") +
         "    OverviewPane { objectName: \"pane\"; anchors.fill: parent; status: fake; panel: fake; model: "
         "fake }";
}

struct PaneView : OverviewScene {
  explicit PaneView(bool backdrop = false, QSize size = {1040, 900}) : OverviewScene(pane(backdrop), size) {}

  void showSnapshot(const Snapshot& snapshot) { set("snapshot", StatusVariant::toVariant(snapshot)); }
  void showConfig(ModelProvider engine = ModelProvider::elevenlabs) {
    Config config;
    config.settings.transcription.engine = engine;
    set("config", StatusVariant::toVariant(config));
  }
  QStringList visibleCards() const {
    QStringList names;
    for (auto* card : scene().item("cards")->childItems())
      if (card->isVisible()) names << card->objectName();
    return names;
  }
  // Whether an item of this name exists now, without failing when none does.
  bool has(const QString& name) const { return findVisual(scene().root(), name); }
  static bool findVisual(QQuickItem* item, const QString& name) {
    if (item->objectName() == name) return true;
    for (auto* child : item->childItems())
      if (findVisual(child, name)) return true;
    return false;
  }
  QColor colour(const QString& name, const char* property) const {
    return scene().item(name)->property(property).value<QColor>();
  }
};

// A known archive: Plaud connected, so not new.
Snapshot known() {
  Snapshot made;
  made.takenAt = takenAt;
  made.session = SessionState::valid(takenAt, takenAt, takenAt);
  made.archive.recordings = 3;
  return made;
}

Snapshot fresh() {
  Snapshot made;
  made.takenAt = takenAt;
  return made;
}

TEST(OverviewPaneTest, RefreshesWhenItComesOnScreen) {
  PaneView view;
  EXPECT_EQ(view.calls(), QStringList{"refresh"});
  view.scene().item("pane")->setVisible(false);
  view.scene().item("pane")->setVisible(true);
  view.scene().settle();
  EXPECT_EQ(view.calls(), (QStringList{"refresh", "refresh"}));
  // The window closed and opened again.
  view.scene().window().hide();
  view.scene().window().show();
  view.scene().settle();
  EXPECT_EQ(view.calls(), (QStringList{"refresh", "refresh", "refresh"}));
}

TEST(OverviewPaneTest, WarningsPresentWhenThePaneIsBuiltShowTheirButtonLabels) {
  // The warnings are there before the pane and its window are made, as at a
  // start with a missing key or a refused one.
  test::QmlScene scene(R"(
Item {
    anchors.fill: parent
    OverviewPane {
        anchors.fill: parent
        panel: null
        model: null
        status: QtObject {
            property bool coordinator: true
            property string running: ""
            property ListModel warnings: ListModel {
                ListElement { kind: "missingKey"; text: "Transcription needs an ElevenLabs key"; action: "addKey"; needsAttention: true; provider: "elevenlabs" }
                ListElement { kind: "keyRefused"; text: "The OpenAI key was refused"; action: "changeKey"; needsAttention: true; provider: "openai" }
                ListElement { kind: "plaudNotConnected"; text: "Plaud is not connected"; action: "logIn"; needsAttention: false; provider: "" }
            }
            function refresh() {}
        }
    }
})",
                       {1040, 900});
  const auto label = [&](const QString& row, const char* control) {
    auto* found = scene.item(row)->findChild<QQuickItem*>(control);
    if (auto* inner = found ? found->findChild<QQuickItem*>("button") : nullptr) found = inner;
    return found ? found->property("text").toString() : QString();
  };
  EXPECT_EQ(label("warning0", "plainButton"), "Add key\u2026");
  EXPECT_EQ(label("warning1", "plainButton"), "Change\u2026");
  EXPECT_EQ(label("warning2", "jobButton"), "Log in");
}

TEST(OverviewPaneTest, TheStatusBoxClaimsUpToDateOnlyWhenNoWorkIsInHand) {
  PaneView view;
  view.showConfig();
  auto waiting = known();
  waiting.archive.waiting = 2;
  struct Case {
    const char* name;
    std::function<void()> arrange;
    const char* text;
    bool spinner;
    const char* icon;
  };
  const Case cases[] = {
      {"idle", [&] { view.showSnapshot(known()); }, "Everything is up to date", false, "check"},
      {"sync",
       [&] {
         view.set("menuSummary", QVariantMap{{"state", "busy"}, {"headline", "Syncing\u2026"}});
         view.set("running", "sync");
       },
       "Syncing\u2026", true, nullptr},
      {"recordings wait",
       [&] {
         view.set("running", "");
         view.showSnapshot(waiting);
       },
       "2 recordings wait for their transcripts", false, "info"},
      {"import",
       [&] {
         view.set("menuSummary", QVariantMap{{"state", "busy"}, {"headline", "Importing 1 of 2"}});
         view.set("isImporting", true);
       },
       "Importing 1 of 2", true, nullptr},
  };
  for (const auto& [name, arrange, text, spinner, icon] : cases) {
    SCOPED_TRACE(name);
    arrange();
    EXPECT_TRUE(view.shows("upToDate"));
    EXPECT_EQ(view.text("upToDateText"), QString::fromUtf8(text));
    EXPECT_EQ(view.shows("reading"), spinner);
    EXPECT_EQ(view.shows("upToDateIcon"), icon != nullptr);
    if (icon) {
      EXPECT_EQ(view.scene().item("upToDateIcon")->property("icon").toString(), icon);
    }
    // Only the idle archive takes the success colours.
    EXPECT_EQ(view.colour("upToDate", "fill"),
              QColor(std::string_view(name) == "idle" ? "#EEF7F0" : "#FAFAFB"));
  }
}

TEST(OverviewPaneTest, BeforeTheFirstSnapshotTheReadingBoxAndNoStorageCard) {
  PaneView view;
  view.showConfig();
  EXPECT_TRUE(view.shows("upToDate"));
  EXPECT_EQ(view.text("upToDateText"), "Reading\u2026");
  EXPECT_TRUE(view.shows("reading"));
  EXPECT_FALSE(view.shows("upToDateIcon"));
  EXPECT_EQ(view.colour("upToDate", "fill"), QColor("#FAFAFB"));
  EXPECT_FALSE(view.shows("getStarted"));
  EXPECT_FALSE(view.shows("warnings"));
  EXPECT_EQ(view.visibleCards(), (QStringList{"syncCard", "speechCard", "plaudCard"}));
  EXPECT_FALSE(view.shows("archiveVideo"));
}

TEST(OverviewPaneTest, StatusBlockOfANewAndOfAKnownArchive) {
  PaneView view;
  view.showConfig();
  view.showSnapshot(fresh());
  EXPECT_TRUE(view.shows("getStarted"));
  EXPECT_FALSE(view.shows("upToDate"));
  EXPECT_FALSE(view.shows("warnings"));
  view.addWarning("plaudNotConnected", "Plaud is not connected", "logIn", false);
  EXPECT_TRUE(view.shows("getStarted"));
  EXPECT_TRUE(view.shows("warnings"));
  EXPECT_FALSE(view.shows("upToDate"));
  // The get-started box stands above the warnings.
  EXPECT_LT(view.scene().item("getStarted")->y(), view.scene().item("warnings")->y());

  PaneView other;
  other.showConfig();
  other.showSnapshot(known());
  EXPECT_FALSE(other.shows("getStarted"));
  EXPECT_EQ(other.text("upToDateText"), "Everything is up to date");
  EXPECT_TRUE(other.shows("upToDateIcon"));
  EXPECT_EQ(other.colour("upToDate", "fill"), QColor("#EEF7F0"));
  EXPECT_EQ(other.colour("upToDate", "stroke"), QColor("#C9E3CF"));
}

TEST(OverviewPaneTest, ALargeArchivesCountsAreShownWhole) {
  // The pane's widths in the window at 800, 1040 and 1920 points.
  for (const int width : {600, 840, 1720}) {
    SCOPED_TRACE(width);
    PaneView view(false, {width, 900});
    view.showConfig();
    auto large = known();
    large.archive.recordings = 12500;
    large.archive.transcripts = 12000;
    large.archive.waiting = 500;
    view.showSnapshot(large);
    auto* counts = view.scene().item("counts");
    EXPECT_EQ(view.text("counts"), "12500 recordings \u00b7 12000 transcripts \u00b7 500 waiting");
    EXPECT_FALSE(counts->property("truncated").toBool());
    EXPECT_LE(counts->property("paintedWidth").toDouble(), counts->width());
  }
}

TEST(OverviewPaneTest, WarningsTurnTheBoxToTheWarningColoursWhenOneNeedsAttention) {
  PaneView view;
  view.showSnapshot(known());
  view.addWarning("updateAvailable", "Version 2 is available", "none", false);
  EXPECT_FALSE(view.shows("upToDate"));
  EXPECT_EQ(view.scene().item("warning0")->property("text").toString(), "Version 2 is available");
  EXPECT_EQ(view.colour("warnings", "fill"), QColor("#FAFAFB"));
  EXPECT_EQ(view.colour("warnings", "stroke"), QColor("#DCDCE0"));
  view.addWarning("plaudSessionExpired", "The Plaud session expired", "logIn", true);
  EXPECT_EQ(view.colour("warnings", "fill"), QColor("#FDF5EC"));
  EXPECT_EQ(view.colour("warnings", "stroke"), QColor("#F0DCC4"));
  // The warning's own control reaches the model.
  view.scene().click(
      view.scene().item("warning1")->findChild<QQuickItem*>("jobButton")->findChild<QQuickItem*>("button"));
  EXPECT_EQ(view.calls().last(), "logIn");
}

TEST(OverviewPaneTest, TheSpeechCardFollowsTheEngineAndTheStorageCardTheStorage) {
  struct Case {
    std::optional<ModelProvider> engine;
    const char* card;
  };
  const QStringList sections{"elevenLabs", "localEngine", "hostedSpeech"};
  for (const auto& c :
       {Case{std::nullopt, "elevenLabs"}, Case{ModelProvider::elevenlabs, "elevenLabs"},
        Case{ModelProvider::local, "localEngine"}, Case{ModelProvider::openai, "hostedSpeech"},
        Case{ModelProvider::openrouter, "hostedSpeech"}}) {
    SCOPED_TRACE(c.card);
    PaneView view;
    if (c.engine) view.showConfig(*c.engine);
    auto made = known();
    view.showSnapshot(made);
    EXPECT_EQ(view.visibleCards(), (QStringList{"syncCard", "speechCard", "plaudCard"}));
    for (const auto& section : sections)
      EXPECT_EQ(view.has(section), section == c.card) << section.toStdString();
    made.storage = StorageStatus{};
    view.showSnapshot(made);
    EXPECT_EQ(view.visibleCards(), (QStringList{"syncCard", "speechCard", "plaudCard", "storageCard"}));
  }
  PaneView view;
  view.showConfig(ModelProvider::openrouter);
  EXPECT_EQ(view.scene().item("hostedSpeech")->findChild<QQuickItem*>("provider")->property("text"),
            "OpenRouter");
  // A saved engine swaps the card.
  view.showConfig(ModelProvider::local);
  EXPECT_TRUE(view.has("localEngine"));
  EXPECT_FALSE(view.has("hostedSpeech"));
}

TEST(OverviewPaneTest, ArchiveBoxAndTheHeaderButtons) {
  PaneView view;
  view.showConfig();
  EXPECT_EQ(view.text("archiveFolder"), "~/Velmora");
  auto made = known();
  view.showSnapshot(made);
  EXPECT_FALSE(view.shows("archiveVideo"));
  made.archive.videoBytes = 2'500'000'000;
  view.showSnapshot(made);
  EXPECT_EQ(view.text("archiveVideo"), "2.5 GB of video");

  view.click("openArchive");
  view.click("showArchive");
  view.click("headerSyncNow");
  EXPECT_EQ(view.calls(), (QStringList{"refresh", "openArchive", "openArchive", "syncNow"}));
  view.set("running", "sync");
  EXPECT_FALSE(view.button("headerSyncNow")->isVisible());
  EXPECT_TRUE(view.button("openArchive")->isEnabled());
}

TEST(OverviewPaneTest, GetStartedButtons) {
  PaneView view;
  view.showConfig();
  view.showSnapshot(fresh());
  EXPECT_EQ(
      view.text("getStartedText"),
      "Bring recordings from Plaud, from the storage another computer copies its archive to, or from audio "
      "files: import them, or drop them on this window. To record on this computer, choose Start recording "
      "in the tray menu.");
  // Without a tray the recording controls are in the window's own bar.
  view.scene().item("pane")->setProperty("panelActions", true);
  EXPECT_TRUE(view.text("getStartedText").endsWith("choose Start recording at the bottom of this window."))
      << view.text("getStartedText").toStdString();
  view.click("getStartedLogIn");
  view.click("setUpStorage");
  view.click("importAudio");
  EXPECT_EQ(view.calls(), (QStringList{"refresh", "logIn", "openMain settings", "chooseAudioToImport"}));
  view.set("isImporting", true);
  EXPECT_FALSE(view.button("importAudio")->isEnabled());
  view.set("isImporting", false);
  view.set("running", "sync");
  EXPECT_FALSE(view.button("getStartedLogIn")->isEnabled());
  EXPECT_TRUE(view.button("importAudio")->isEnabled());
}

TEST(OverviewPaneTest, TheScrollBarShowsOnlyWhileThereIsSomethingToScroll) {
  PaneView view;
  view.showConfig();
  view.showSnapshot(known());
  auto* scroller = view.scene().item("scroller");
  QQuickItem* bar = nullptr;
  for (auto* child : scroller->childItems())
    if (QByteArray(child->metaObject()->className()).contains("ScrollBar")) bar = child;
  ASSERT_TRUE(bar);
  EXPECT_FALSE(bar->isVisible());
  view.scene().window().resize(1040, 200);
  EXPECT_TRUE(QTest::qWaitFor([&] { return bar->isVisible(); }));
}

TEST(OverviewPaneTest, UnreadableSettingsAndTheLastActionsProblem) {
  PaneView view;
  view.set("coordinator", false);
  view.set("configError", "The settings cannot be read: line 3: expected a number");
  EXPECT_TRUE(view.shows("configError"));
  EXPECT_EQ(view.text("configError"), "The settings cannot be read: line 3: expected a number");
  EXPECT_FALSE(view.button("openArchive")->isEnabled());
  EXPECT_FALSE(view.button("showArchive")->isEnabled());
  EXPECT_FALSE(view.button("headerSyncNow")->isEnabled());
  EXPECT_EQ(view.text("archiveFolder"), "Not available");
  EXPECT_EQ(view.text("upToDateText"), "Reading\u2026");
  EXPECT_EQ(view.visibleCards(), (QStringList{"syncCard", "speechCard", "plaudCard"}));
  EXPECT_FALSE(view.shows("message"));

  view.set("message", "The Plaud login was refused");
  EXPECT_EQ(view.text("message"), "The Plaud login was refused");
  // Above the cards, below the status block.
  EXPECT_GT(view.scene().item("message")->y(), view.scene().item("upToDate")->y());
  EXPECT_LT(view.scene().item("message")->y(), view.scene().item("cards")->y());
}

// Drops `urls` on the middle of the pane; whether the drop was accepted.
bool drop(PaneView& view, const QList<QUrl>& urls) {
  QMimeData data;
  data.setUrls(urls);
  auto& window = view.scene().window();
  const QPointF point(window.width() / 2.0, window.height() / 2.0);
  QDragEnterEvent enter(point.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, {});
  QCoreApplication::sendEvent(&window, &enter);
  QDropEvent dropped(point, Qt::CopyAction, &data, Qt::LeftButton, {});
  QCoreApplication::sendEvent(&window, &dropped);
  view.scene().settle();
  return dropped.isAccepted();
}

TEST(OverviewPaneTest, DroppedFilesGoToTheImportOnlyWithACoordinator) {
  PaneView view;
  const QList<QUrl> files{QUrl::fromLocalFile("/tmp/a.mp3"), QUrl::fromLocalFile("/tmp/notes.txt")};
  EXPECT_TRUE(drop(view, files));
  EXPECT_EQ(view.calls(), (QStringList{"refresh", "importAudio 2"}));
  EXPECT_FALSE(drop(view, {}));
  view.set("coordinator", false);
  EXPECT_FALSE(drop(view, files));
  EXPECT_EQ(view.calls(), (QStringList{"refresh", "importAudio 2"}));
}

// An archive in daily use: a last sync, a balance, a login and the storage.
Snapshot inUse() {
  auto made = known();
  LastRunInfo run;
  run.finishedAt = Timestamp::fromParts(takenAt.seconds() - 900, 0);
  run.counts = {{"trashed", 1}};
  made.lastRun = run;
  made.archive.recordings = 128;
  made.archive.transcripts = 120;
  made.archive.waiting = 2;
  made.archive.videoBytes = 2'500'000'000;
  made.modelKeys = {{ModelProvider::elevenlabs, KeyPresence::file}};
  BalanceInfo balance;
  balance.hours = 12.5;
  balance.creditsUsed = 25'000;
  balance.creditsLimit = 100'000;
  balance.tier = "creator";
  made.balance = balance;
  StorageStatus storage;
  storage.bucket = "archive";
  storage.host = "s3.example.com";
  storage.key = KeyPresence::file;
  storage.stored = 126;
  storage.waiting = 2;
  storage.bytesWaiting = 12'300'000;
  made.storage = storage;
  return made;
}

const std::pair<const char*, std::function<void(PaneView&)>> screenshotStates[] = {
    {"new", [](PaneView& view) { view.showSnapshot(fresh()); }},
    {"known",
     [](PaneView& view) {
       view.set("nickname", "Ana");
       view.addWarning("transcriptionFailed", "2 recordings could not be transcribed", "retry", true);
       view.showSnapshot(inUse());
     }},
    {"busy",
     [](PaneView& view) {
       view.set("nickname", "Ana");
       view.showSnapshot(inUse());
       view.set("running", "sync");
       view.set("passProgress", QVariantMap{{"headline", "Transcribing 3 of 7"},
                                            {"detail", "2025-03-05 09:07"},
                                            {"fraction", 0.4}});
       view.set("message", "The storage refused the access key.");
     }},
};

// Screenshots of the overview, kept for a person to look at:
// <build>/artefacts/overview-<state>-<appearance>.png.
TEST(OverviewPaneTest, ScreenshotsInBothAppearances) {
  QDir().mkpath(VELMORA_TEST_ARTEFACTS_DIR);
  for (const bool dark : {false, true}) {
    std::optional<test::FakeSettingsPortal> portal;
    if (dark) portal.emplace(1);
    const QColor background(dark ? "#1E1E20" : "#FFFFFF");
    for (const auto& [name, make] : screenshotStates) {
      SCOPED_TRACE(testing::Message() << name << (dark ? " dark" : " light"));
      PaneView view(true);
      view.showConfig();
      make(view);
      auto& window = view.scene().window();
      EXPECT_TRUE(QTest::qWaitFor([&] { return view.colour("backdrop", "color") == background; }));
      // Wrapped texts settle their heights over a few layout passes.
      QTest::qWait(200);
      QSignalSpy frames(&window, &QQuickWindow::frameSwapped);
      window.update();
      EXPECT_TRUE(frames.wait(2000));
      const auto image = view.scene().grab();
      ASSERT_FALSE(image.isNull());
      EXPECT_EQ(image.pixelColor(2, image.height() - 2), background);
      const auto path = QStringLiteral(VELMORA_TEST_ARTEFACTS_DIR "/overview-%1-%2.png")
                            .arg(QString::fromLatin1(name), dark ? "dark" : "light");
      EXPECT_TRUE(image.save(path)) << path.toStdString();
    }
  }
}

} // namespace
} // namespace velmora
