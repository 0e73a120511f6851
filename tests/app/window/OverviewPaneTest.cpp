/*
 * Exercises the overview pane in a window over a composed application, from its status box and
 * cards to drops and screenshots. A case begins with launch(), which holds the workers so that no
 * refresh lands, or with start() or startUnreadable(), which leave them free. It then builds a
 * view, whose setters write to the session and settle the scene, and reads the items by object
 * name. Clicks go the other way and are checked in the models, the reported jobs or the opened
 * URLs. A view refers to the application's session, so it has to go before the application is
 * replaced.
 */
#include "CoreSessionProbe.h"
#include "FakeSettingsPortal.h"
#include "OpenedUrls.h"
#include "OverviewScene.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QCoreApplication>
#include <QDir>
#include <QDropEvent>
#include <QFont>
#include <QFontMetricsF>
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
using OverviewPaneTest = test::OverviewTest;

// One fixed moment for all the snapshots here, so that they do not depend on the clock. inUse()
// sets its last sync relative to it.
const Timestamp takenAt = Timestamp::fromParts(1'765'540'800, 0);

// The pane alone, or over the window's background as the main window shows it.
QByteArray pane(bool backdrop) {
  // The rectangle is written first because Qt Quick paints later siblings above earlier ones. Its
  // object name lets the screenshots read the background colour.
  return QByteArray(backdrop ? "    Rectangle { objectName: \"backdrop\"; anchors.fill: parent; color: "
                               "Theme.background }\n"
                             : "") +
         "    OverviewPane { objectName: \"pane\"; anchors.fill: parent; status: root.status; panel: "
         "root.panel; "
         "mainWindow: root.mainWindow; settings: root.settings; recordings: root.recordings }";
}

// The pane over the application's models. Once the launch is done, the
// refresh the pane asks for lands before the case puts the session in its
// state, which starts without warnings.
struct PaneView : OverviewScene {
  // Leaves the session without warnings and the scene settled, whichever way the application was
  // started. Warnings set before this constructor runs are lost, so a case about those uses
  // OverviewScene directly.
  explicit PaneView(const OverviewPaneTest& test, bool backdrop = false, QSize size = {1040, 900})
      : OverviewScene(test.app, pane(backdrop), size) {
    // Waits only where a refresh can land. Without a coordinator, as with unreadable settings, or
    // with the workers held after launch(), the wait would run out and fail the case.
    if (session().coordinator() && !test.held) {
      EXPECT_TRUE(awaitRefreshes(1));
    }
    // Cleared after the wait, so that warnings from the start or the awaited refresh do not mix
    // with those a case adds.
    CoreSessionProbe::setWarnings(session(), {});
    settle();
  }

  // The snapshot as a refresh stores it; the configuration and the warnings stay.
  void showSnapshot(const Snapshot& snapshot) { show(snapshot); }
  // The application's configuration with this engine.
  void showConfig(ModelProvider engine = ModelProvider::elevenlabs) {
    // Works on a copy and changes the engine alone, so the paths and the other settings stay the
    // application's own. The session must have a configuration: cases with unreadable settings
    // cannot call this.
    auto config = *session().config();
    config.settings.transcription.engine = engine;
    session().setConfig(config);
    settle();
  }
  // Names come in the order of the child items, and the cases compare whole lists, so they check
  // the order of the cards as well as their presence.
  QStringList visibleCards() const {
    QStringList names;
    for (auto* card : scene().item("cards")->childItems())
      if (card->isVisible()) names << card->objectName();
    return names;
  }
  // Whether an item of this name exists now, without failing when none does.
  bool has(const QString& name) const { return findVisual(scene().root(), name); }
  // Walks the visual tree depth first and stops at the first match. Hidden items count too: this
  // tells whether an item was created, not whether it can be seen.
  static bool findVisual(QQuickItem* item, const QString& name) {
    if (item->objectName() == name) return true;
    for (auto* child : item->childItems())
      if (findVisual(child, name)) return true;
    return false;
  }
  // Converts the property to a QColor, so cases compare colours by value and not by how the QML
  // spells them.
  QColor colour(const QString& name, const char* property) const {
    return scene().item(name)->property(property).value<QColor>();
  }
};

// A known archive: Plaud connected, so not new.
Snapshot known() {
  // Has no last run, balance or storage. Cases copy it and add just the part they are about.
  Snapshot made;
  made.takenAt = takenAt;
  made.session = SessionState::valid(takenAt, takenAt, takenAt);
  made.archive.recordings = 3;
  return made;
}

// Leaves everything but the time at its default: no valid Plaud session and no recordings. That is
// the state in which the get-started box appears.
Snapshot fresh() {
  Snapshot made;
  made.takenAt = takenAt;
  return made;
}

// The provider matters only to warnings about a model key; the others leave it empty.
Warning warning(WarningKind kind, const char* text, WarningAction action, bool needsAttention,
                std::optional<ModelProvider> provider = std::nullopt) {
  return {kind, text, action, needsAttention, provider};
}

// Needs start(), because with held workers no refresh would be counted. The expected total rises
// by one for the pane's creation, for its return to view and for the reopened window: 1, 2, 3.
TEST_F(OverviewPaneTest, RefreshesWhenItComesOnScreen) {
  start();
  PaneView view(*this);
  EXPECT_EQ(view.refreshes(), 1);
  view.scene().item("pane")->setVisible(false);
  view.scene().item("pane")->setVisible(true);
  EXPECT_TRUE(view.awaitRefreshes(2));
  // The window closed and opened again.
  view.scene().window().hide();
  view.scene().window().show();
  EXPECT_TRUE(view.awaitRefreshes(3));
  // awaitRefreshes() is content with at least three, so a surplus refresh shows only in the exact
  // count after a pause.
  QTest::qWait(100);
  EXPECT_EQ(view.refreshes(), 3);
}

TEST_F(OverviewPaneTest, WarningsPresentWhenThePaneIsBuiltShowTheirButtonLabels) {
  // The warnings are there before the pane and its window are made, as at a
  // start with a missing key or a refused one.
  launch();
  CoreSessionProbe::setWarnings(
      app.session(),
      {warning(WarningKind::noAPIKey, "Transcription needs an ElevenLabs key", WarningAction::addKey, true,
               ModelProvider::elevenlabs),
       warning(WarningKind::modelKeyRejected, "The OpenAI key was refused", WarningAction::changeKey, true,
               ModelProvider::openai),
       warning(WarningKind::sessionExpired, "Plaud is not connected", WarningAction::logIn, false)});
  // A plain OverviewScene, because the constructor of PaneView would clear the warnings this case
  // has just set.
  OverviewScene view(app, pane(false), {1040, 900});
  // Finds the control within one warning's row, as the rows share their control names. A control
  // that wraps an inner "button" carries its label there; otherwise the label is on the control
  // itself. A missing control gives an empty string, which fails the comparison.
  const auto label = [&](const QString& row, const char* control) {
    auto* found = view.scene().item(row)->findChild<QQuickItem*>(control);
    if (auto* inner = found ? found->findChild<QQuickItem*>("button") : nullptr) found = inner;
    return found ? found->property("text").toString() : QString();
  };
  EXPECT_EQ(label("warning0", "plainButton"), "Add key\u2026");
  EXPECT_EQ(label("warning1", "plainButton"), "Change\u2026");
  EXPECT_EQ(label("warning2", "jobButton"), "Log in");
}

TEST_F(OverviewPaneTest, TheStatusBoxClaimsUpToDateOnlyWhenNoWorkIsInHand) {
  launch();
  PaneView view(*this);
  view.showConfig();
  auto waiting = known();
  waiting.archive.waiting = 2;
  // Logged in again after a sync the expired session stopped: no warning
  // stands, but that sync did not bring anything in.
  auto stopped = known();
  // Built from the exit code of an outcome, which the pane turns into words: notAuthenticated has
  // to read "Plaud session expired".
  stopped.lastRun = LastRunInfo{takenAt, takenAt, exitCode(Outcome::notAuthenticated)};
  // One step of the sequence below. A null icon means that the icon must be hidden; in these steps
  // it is hidden exactly when the spinner shows.
  struct Case {
    const char* name;
    std::function<void()> arrange;
    const char* text;
    bool spinner;
    const char* icon;
  };
  // The steps run in this order on one view and each starts from the state the previous one left,
  // so moving or removing one can change what the next one sees.
  const Case cases[] = {
      {"idle", [&] { view.showSnapshot(known()); }, "Everything is up to date", false, "check"},
      {"last sync failed", [&] { view.showSnapshot(stopped); },
       "The last sync did not complete: Plaud session expired", false, "info"},
      {"sync", [&] { view.setRunning(JobKind::sync); }, "Syncing\u2026", true, nullptr},
      {"recordings wait",
       [&] {
         // Ends the sync of the step before, which would otherwise still be running when the
         // waiting recordings are shown.
         view.setRunning(std::nullopt);
         view.showSnapshot(waiting);
       },
       "2 recordings wait for their transcripts", false, "info"},
      {"import",
       [&] {
         // The pass counts finished files while the text names the one in hand: 0 done of 2 reads
         // "Importing 1 of 2". The snapshot with two waiting recordings still stands, so this also
         // shows that an import takes precedence over it.
         CoreSessionProbe::setImportProgress(
             view.session(), JobProgress(JobKind::importRecordings, PassProgress(JobPhase::importing, 0, 2)));
         // The probe does not settle the scene, unlike the view's own setters.
         view.settle();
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

TEST_F(OverviewPaneTest, BeforeTheFirstSnapshotTheReadingBoxAndNoStorageCard) {
  // With the workers held the first snapshot cannot arrive, so the reading state lasts for as long
  // as the checks need it.
  launch();
  PaneView view(*this);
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

TEST_F(OverviewPaneTest, StatusBlockOfANewAndOfAKnownArchive) {
  launch();
  {
    PaneView view(*this);
    view.showConfig();
    view.showSnapshot(fresh());
    EXPECT_TRUE(view.shows("getStarted"));
    EXPECT_FALSE(view.shows("upToDate"));
    EXPECT_FALSE(view.shows("warnings"));
    // A warning takes the place of the up-to-date box but not of the get-started box, so a new
    // archive can show two boxes at once.
    view.addWarning(
        warning(WarningKind::sessionExpired, "Plaud is not connected", WarningAction::logIn, false));
    EXPECT_TRUE(view.shows("getStarted"));
    EXPECT_TRUE(view.shows("warnings"));
    EXPECT_FALSE(view.shows("upToDate"));
    // The get-started box stands above the warnings.
    EXPECT_LT(view.scene().item("getStarted")->y(), view.scene().item("warnings")->y());
  }

  // The session still holds the warning added above. Building a second view clears it, so the
  // known archive starts without one.
  PaneView other(*this);
  other.showConfig();
  other.showSnapshot(known());
  EXPECT_FALSE(other.shows("getStarted"));
  EXPECT_EQ(other.text("upToDateText"), "Everything is up to date");
  EXPECT_TRUE(other.shows("upToDateIcon"));
  EXPECT_EQ(other.colour("upToDate", "fill"), QColor("#EEF7F0"));
  EXPECT_EQ(other.colour("upToDate", "stroke"), QColor("#C9E3CF"));
}

TEST_F(OverviewPaneTest, ALargeArchivesCountsAreShownWhole) {
  launch();
  // The pane's widths in the window at 800, 1040 and 1920 points.
  for (const int width : {600, 840, 1720}) {
    SCOPED_TRACE(width);
    PaneView view(*this, false, {width, 900});
    view.showConfig();
    // The figures agree with each other, 12000 transcripts and 500 waiting making 12500
    // recordings, and are long enough to strain the narrowest pane.
    auto large = known();
    large.archive.recordings = 12500;
    large.archive.transcripts = 12000;
    large.archive.waiting = 500;
    view.showSnapshot(large);
    auto* counts = view.scene().item("counts");
    EXPECT_EQ(view.text("counts"), "12500 recordings \u00b7 12000 transcripts \u00b7 500 waiting");
    // The text property stays complete even when the item elides what it paints, so the comparison
    // above cannot detect a cut. These two checks look at what is painted.
    EXPECT_FALSE(counts->property("truncated").toBool());
    EXPECT_LE(counts->property("paintedWidth").toDouble(), counts->width());
  }
}

TEST_F(OverviewPaneTest, TheLastSyncAndTheHoursLeftWrapNoLoneWordAtTheDefaultWidth) {
  launch();
  // The pane of a window 1040 points wide.
  PaneView view(*this, false, {840, 900});
  view.showConfig();
  auto made = known();
  LastRunInfo run;
  run.finishedAt = takenAt;
  run.exitCode = 0;
  made.lastRun = run;
  BalanceInfo balance;
  balance.hours = 112.25;
  made.balance = balance;
  view.showSnapshot(made);

  // The line is wider than its card: it breaks once, after "Last sync", and
  // the day, the time and the outcome go to the next line whole.
  auto* lastSync = view.scene().item("lastSync");
  const auto line = view.text("lastSync");
  ASSERT_TRUE(line.startsWith("Last sync "));
  // Drops the ten characters of "Last sync ", the last of which is the one ordinary space where
  // the line may break.
  const auto rest = line.mid(QStringLiteral("Last sync ").size());
  // Only an ordinary space matches here. The rest must therefore be joined by other characters,
  // such as no-break spaces, for the line not to break inside it.
  EXPECT_FALSE(rest.contains(' ')) << line.toStdString();
  // Measured in the item's own font. If the rest fits the item's width, it stands whole on the
  // second line, which makes two lines the most there can be.
  const QFontMetricsF metrics(lastSync->property("font").value<QFont>());
  EXPECT_LE(metrics.horizontalAdvance(rest), lastSync->width());
  EXPECT_LE(lastSync->property("lineCount").toInt(), 2) << line.toStdString();

  auto* hoursLeft = view.scene().item("balance");
  EXPECT_EQ(hoursLeft->property("lineCount").toInt(), 1);
  // The implicit width is what the text would take unwrapped, so this holds only if the hours fit
  // without squeezing.
  EXPECT_LE(hoursLeft->implicitWidth(), hoursLeft->width());
}

TEST_F(OverviewPaneTest, WarningsTurnTheBoxToTheWarningColoursWhenOneNeedsAttention) {
  start();
  PaneView view(*this);
  view.showSnapshot(known());
  // A warning that needs no attention replaces the up-to-date box but leaves the neutral colours.
  view.addWarning(warning(WarningKind::noRecentSync, "Version 2 is available", WarningAction::none, false));
  EXPECT_FALSE(view.shows("upToDate"));
  EXPECT_EQ(view.scene().item("warning0")->property("text").toString(), "Version 2 is available");
  EXPECT_EQ(view.colour("warnings", "fill"), QColor("#FAFAFB"));
  EXPECT_EQ(view.colour("warnings", "stroke"), QColor("#DCDCE0"));
  // One warning that needs attention is enough to turn the whole box, although the first one still
  // stands beside it.
  view.addWarning(
      warning(WarningKind::sessionExpired, "The Plaud session expired", WarningAction::logIn, true));
  EXPECT_EQ(view.colour("warnings", "fill"), QColor("#FDF5EC"));
  EXPECT_EQ(view.colour("warnings", "stroke"), QColor("#F0DCC4"));
  // The warning's own control reaches the model.
  test::AskedJobs asked(view.session());
  view.settle();
  // Rows are numbered from zero in the order of the warnings, so this is the second one. Its job
  // control wraps the button that takes the click.
  view.scene().click(
      view.scene().item("warning1")->findChild<QQuickItem*>("jobButton")->findChild<QQuickItem*>("button"));
  ASSERT_TRUE(asked.wait(1));
  EXPECT_EQ(asked.kinds(), QStringList{"login"});
}

TEST_F(OverviewPaneTest, AWarningsButtonOpensThePaneAndTheKeyItLeadsTo) {
  // What one action should lead to. The kind and the text of the warning are the same for all the
  // cases, so only the action and the provider can make the difference.
  struct Case {
    const char* name;
    WarningAction action;
    std::optional<ModelProvider> provider;
    MainPane pane;
    // The key row asked for, and whether it opens in editing state.
    std::optional<ModelProvider> keyField;
    bool editsKey, storageKeyField, editsStorageKey;
  };
  // Adding and changing a key both ask for the provider's row, but only changing opens it for
  // editing.
  const Case cases[] = {
      {"add a key", WarningAction::addKey, ModelProvider::openai, MainPane::settings, ModelProvider::openai,
       false, false, false},
      {"change a key", WarningAction::changeKey, ModelProvider::openai, MainPane::settings,
       ModelProvider::openai, true, false, false},
      {"change the storage key", WarningAction::changeStorageKey, std::nullopt, MainPane::settings,
       std::nullopt, false, true, true},
      {"settings", WarningAction::openSettings, std::nullopt, MainPane::settings, std::nullopt, false, false,
       false},
      {"speech model", WarningAction::downloadSpeechModel, std::nullopt, MainPane::settings, std::nullopt,
       false, false, false},
      {"diagnostics", WarningAction::diagnostics, std::nullopt, MainPane::diagnostics, std::nullopt, false,
       false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new application for each case. Key requests, editing states and the list of opened windows
    // would otherwise carry over and satisfy the next case.
    launch();
    PaneView view(*this);
    view.showSnapshot(known());
    view.addWarning(
        warning(WarningKind::modelKeyRejected, "The key was refused", c.action, true, c.provider));
    view.scene().click(view.scene().item("warning0")->findChild<QQuickItem*>("plainButton"));
    // Taken inside the loop because the settings belong to the application that launch() has just
    // made.
    const auto& settings = app.app().settings();
    EXPECT_EQ(app.mainWindow().pane(), c.pane);
    EXPECT_FALSE(windowsOpened.empty());
    EXPECT_EQ(settings.keyFieldRequest(), c.keyField);
    EXPECT_EQ(settings.editingModelKeys().contains(ModelProvider::openai), c.editsKey);
    EXPECT_EQ(settings.storageKeyFieldRequest(), c.storageKeyField);
    EXPECT_EQ(settings.editingStorageKey(), c.editsStorageKey);
  }
}

TEST_F(OverviewPaneTest, TheSpeechCardFollowsTheEngineAndTheStorageCardTheStorage) {
  launch();
  struct Case {
    std::optional<ModelProvider> engine;
    const char* card;
  };
  // The three forms the speech card can take. For each engine exactly one may exist, which is why
  // the loop asks has() and not whether the others are hidden.
  const QStringList sections{"elevenLabs", "localEngine", "hostedSpeech"};
  for (const auto& c :
       {Case{std::nullopt, "elevenLabs"}, Case{ModelProvider::elevenlabs, "elevenLabs"},
        Case{ModelProvider::local, "localEngine"}, Case{ModelProvider::openai, "hostedSpeech"},
        Case{ModelProvider::openrouter, "hostedSpeech"}}) {
    SCOPED_TRACE(c.card);
    PaneView view(*this);
    view.showConfig(c.engine.value_or(ModelProvider::elevenlabs));
    auto made = known();
    view.showSnapshot(made);
    EXPECT_EQ(view.visibleCards(), (QStringList{"syncCard", "speechCard", "plaudCard"}));
    for (const auto& section : sections)
      EXPECT_EQ(view.has(section), section == c.card) << section.toStdString();
    // An empty status is enough: the card depends on storage being present in the snapshot, not on
    // its contents.
    made.storage = StorageStatus{};
    view.showSnapshot(made);
    EXPECT_EQ(view.visibleCards(), (QStringList{"syncCard", "speechCard", "plaudCard", "storageCard"}));
  }
  PaneView view(*this);
  view.showConfig(ModelProvider::openrouter);
  // OpenAI and OpenRouter share this section, so its provider label is what tells them apart.
  EXPECT_EQ(view.scene().item("hostedSpeech")->findChild<QQuickItem*>("provider")->property("text"),
            "OpenRouter");
  // A saved engine swaps the card.
  view.showConfig(ModelProvider::local);
  EXPECT_TRUE(view.has("localEngine"));
  EXPECT_FALSE(view.has("hostedSpeech"));
}

TEST_F(OverviewPaneTest, ArchiveBoxAndTheHeaderButtons) {
  start();
  PaneView view(*this);
  view.showConfig();
  EXPECT_EQ(view.text("archiveFolder"), "~/Velmora");
  auto made = known();
  view.showSnapshot(made);
  EXPECT_FALSE(view.shows("archiveVideo"));
  // Sizes are shown in decimal units: 2'500'000'000 bytes divided by 10^9 is 2.5 GB. Units of 2^30
  // would give about 2.3.
  made.archive.videoBytes = 2'500'000'000;
  view.showSnapshot(made);
  EXPECT_EQ(view.text("archiveVideo"), "2.5 GB of video");

  test::OpenedUrls opened({"file"});
  // Its constructor also clears the running job, so the settle that follows lets the buttons catch
  // up before they are clicked.
  test::AskedJobs asked(view.session());
  view.settle();
  view.click("openArchive");
  view.click("showArchive");
  view.click("headerSyncNow");
  const auto archive =
      QUrl::fromLocalFile(QString::fromStdString(app.session().config()->paths.archive.string()));
  EXPECT_EQ(opened.urls, (std::vector<QUrl>{archive, archive}));
  ASSERT_TRUE(asked.wait(1));
  EXPECT_EQ(asked.kinds(), QStringList{"sync"});
  // A sync hides the header's button but leaves the archive buttons usable.
  view.setRunning(JobKind::sync);
  EXPECT_FALSE(view.button("headerSyncNow")->isVisible());
  EXPECT_TRUE(view.button("openArchive")->isEnabled());
}

TEST_F(OverviewPaneTest, GetStartedButtons) {
  int choices = 0;
  adjustDependencies = [&](AppComposition::Dependencies& dependencies) {
    dependencies.chooseAudio = [&](const RecordingsModel::AudioChoice&) {
      ++choices;
      return std::vector<std::filesystem::path>{};
    };
  };
  start();
  PaneView view(*this);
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
  {
    // Lives only in this block, so that its slot and its connection are gone before the later
    // steps set the running job themselves.
    test::AskedJobs asked(view.session());
    view.settle();
    view.click("getStartedLogIn");
    ASSERT_TRUE(asked.wait(1));
    EXPECT_EQ(asked.kinds(), QStringList{"login"});
  }
  // The job's report brought a refresh: the new archive again.
  view.showSnapshot(fresh());
  view.click("setUpStorage");
  EXPECT_EQ(app.mainWindow().pane(), MainPane::settings);
  EXPECT_EQ(windowsOpened, std::vector<std::string>{"main"});
  view.click("importAudio");
  EXPECT_EQ(choices, 1);
  // The import and the running job are separate states: an import disables only its own button's
  // action here, and the sync set below disables the login but not the import.
  CoreSessionProbe::setImportProgress(view.session(), JobProgress(JobKind::importRecordings));
  view.settle();
  EXPECT_FALSE(view.button("importAudio")->isEnabled());
  CoreSessionProbe::setImportProgress(view.session(), std::nullopt);
  view.setRunning(JobKind::sync);
  EXPECT_FALSE(view.button("getStartedLogIn")->isEnabled());
  EXPECT_TRUE(view.button("importAudio")->isEnabled());
}

TEST_F(OverviewPaneTest, TheScrollBarShowsOnlyWhileThereIsSomethingToScroll) {
  launch();
  PaneView view(*this);
  view.showConfig();
  view.showSnapshot(known());
  auto* scroller = view.scene().item("scroller");
  // Recognised by its class name among the scroller's direct children, since QML types get
  // generated class names that contain the type's name.
  QQuickItem* bar = nullptr;
  for (auto* child : scroller->childItems())
    if (QByteArray(child->metaObject()->className()).contains("ScrollBar")) bar = child;
  ASSERT_TRUE(bar);
  EXPECT_FALSE(bar->isVisible());
  // At 900 points the content fits; at 200 it cannot. The resize reaches the layout through
  // events, hence the wait.
  view.scene().window().resize(1040, 200);
  EXPECT_TRUE(QTest::qWaitFor([&] { return bar->isVisible(); }));
}

TEST_F(OverviewPaneTest, UnreadableSettingsAndTheLastActionsProblem) {
  // There is neither a coordinator nor a configuration here, so the view does not wait for a
  // refresh and the case must not call showConfig() or show a snapshot.
  startUnreadable();
  PaneView view(*this);
  const auto error = app.app().status().configError();
  EXPECT_TRUE(error.startsWith("The settings cannot be read: ")) << error.toStdString();
  EXPECT_TRUE(view.shows("configError"));
  EXPECT_EQ(view.text("configError"), error);
  EXPECT_FALSE(view.button("openArchive")->isEnabled());
  EXPECT_FALSE(view.button("showArchive")->isEnabled());
  EXPECT_FALSE(view.button("headerSyncNow")->isEnabled());
  EXPECT_EQ(view.text("archiveFolder"), "Not available");
  EXPECT_EQ(view.text("upToDateText"), "Reading\u2026");
  EXPECT_EQ(view.visibleCards(), (QStringList{"syncCard", "speechCard", "plaudCard"}));
  EXPECT_FALSE(view.shows("message"));

  view.session().setMessage("The Plaud login was refused");
  view.settle();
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
  // The enter event has to come first: Qt Quick gives a drop to the item that accepted the drag.
  // Both events are sent synchronously, so the data on the stack outlives their delivery.
  QDragEnterEvent enter(point.toPoint(), Qt::CopyAction, &data, Qt::LeftButton, {});
  QCoreApplication::sendEvent(&window, &enter);
  QDropEvent dropped(point, Qt::CopyAction, &data, Qt::LeftButton, {});
  QCoreApplication::sendEvent(&window, &dropped);
  view.scene().settle();
  return dropped.isAccepted();
}

TEST_F(OverviewPaneTest, DroppedFilesGoToTheImportOnlyWithACoordinator) {
  start();
  const QList<QUrl> files{QUrl::fromLocalFile(QString::fromStdString((folder / "a.mp3").string())),
                          QUrl::fromLocalFile(QString::fromStdString((folder / "notes.txt").string()))};
  // Plain text in both files, so the .mp3 name does not help: each one counts as unreadable, which
  // gives the 2 in the note.
  for (const auto& file : files) test::writeFile(file.toLocalFile().toStdString(), "not audio");
  {
    // The view and the spy are confined to this block because startUnreadable() below replaces the
    // application they are attached to.
    PaneView view(*this);
    QSignalSpy imported(&app.recordings(), &RecordingsModel::importFollowedUp);
    EXPECT_TRUE(drop(view, files));
    ASSERT_TRUE(imported.wait(10000));
    // Both files reached the import, which found no audio in them.
    EXPECT_EQ(app.recordings().importNoteText(), "Nothing imported: 2 could not be read");
    // A drop without files is refused. The pause gives a wrongly started import time to report,
    // and the count must still be 1 from the first drop.
    EXPECT_FALSE(drop(view, {}));
    QTest::qWait(100);
    EXPECT_EQ(imported.count(), 1);
  }
  startUnreadable();
  PaneView view(*this);
  QSignalSpy imported(&app.recordings(), &RecordingsModel::importFollowedUp);
  EXPECT_FALSE(drop(view, files));
  QTest::qWait(100);
  EXPECT_EQ(imported.count(), 0);
}

// An archive in daily use: a last sync, a balance, a login and the storage.
Snapshot inUse() {
  // The figures fit together so that the screenshots look plausible: 126 stored and 2 waiting in
  // the storage make the 128 recordings, and 25'000 of 100'000 credits are used. The last sync
  // ended 900 seconds, or 15 minutes, before the snapshot.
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

// The name goes into the file name of the screenshot, and the function brings a newly built view
// into the state.
const std::pair<const char*, std::function<void(PaneView&)>> screenshotStates[] = {
    {"new", [](PaneView& view) { view.showSnapshot(fresh()); }},
    {"known",
     [](PaneView& view) {
       view.session().setNickname("Ana");
       // May come before the snapshot, because showSnapshot() passes the session's present
       // warnings on.
       view.addWarning(warning(WarningKind::transcriptionsFailed, "2 recordings could not be transcribed",
                               WarningAction::retry, true));
       view.showSnapshot(inUse());
     }},
    {"busy",
     [](PaneView& view) {
       view.session().setNickname("Ana");
       view.showSnapshot(inUse());
       view.setRunning(JobKind::sync);
       // The third argument is shown as progress within a run, so the running sync is set first;
       // the settle at the end covers both this and the message.
       CoreSessionProbe::setProgress(
           view.session(),
           JobProgress(JobKind::sync, PassProgress(JobPhase::transcribing, "2025-03-05 09:07", 2, 7)));
       view.session().setMessage("The storage refused the access key.");
       view.settle();
     }},
};

// Screenshots of the overview, kept for a person to look at:
// <build>/artefacts/overview-<state>-<appearance>.png.
TEST_F(OverviewPaneTest, ScreenshotsInBothAppearances) {
  // Saving an image does not create missing folders.
  QDir().mkpath(VELMORA_TEST_ARTEFACTS_DIR);
  launch();
  for (const bool dark : {false, true}) {
    // Exists only during the dark round and is destroyed with it; the light round runs without a
    // portal.
    std::optional<test::FakeSettingsPortal> portal;
    if (dark) portal.emplace(1);
    const QColor background(dark ? "#1E1E20" : "#FFFFFF");
    for (const auto& [name, make] : screenshotStates) {
      SCOPED_TRACE(testing::Message() << name << (dark ? " dark" : " light"));
      PaneView view(*this, true);
      CoreSessionProbe::setWarnings(app.session(), {});
      view.showConfig();
      make(view);
      auto& window = view.scene().window();
      // The change of appearance arrives asynchronously. The backdrop's colour shows when the
      // theme has followed, and a picture taken sooner could have the wrong colours.
      EXPECT_TRUE(QTest::qWaitFor([&] { return view.colour("backdrop", "color") == background; }));
      // Wrapped texts settle their heights over a few layout passes.
      QTest::qWait(200);
      // The spy is attached before the update is requested, so the frame that answers it cannot be
      // missed. The picture is taken once that frame has been swapped.
      QSignalSpy frames(&window, &QQuickWindow::frameSwapped);
      window.update();
      EXPECT_TRUE(frames.wait(2000));
      const auto image = view.scene().grab();
      ASSERT_FALSE(image.isNull());
      // A pixel near the lower left corner, where only the backdrop is expected, proves that the
      // colour was painted and not merely set.
      EXPECT_EQ(image.pixelColor(2, image.height() - 2), background);
      const auto path = QStringLiteral(VELMORA_TEST_ARTEFACTS_DIR "/overview-%1-%2.png")
                            .arg(QString::fromLatin1(name), dark ? "dark" : "light");
      EXPECT_TRUE(image.save(path)) << path.toStdString();
    }
  }
}

} // namespace
} // namespace velmora
