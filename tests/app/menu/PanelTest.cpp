/*
 * Puts a started application in chosen states and checks the order, visibility, texts and colours
 * of the tray view and what its controls set off. A test calls the fixture's `start()`, which
 * drops the earlier view and application, and then `show()`, which builds a view on the new
 * models; the fixture's setters change the session and settle the view if there is one. Tables of
 * cases restart both for each row, so one row's session does not reach the next. Real jobs and
 * programs finish in their own time, so their effects are awaited with a time limit before they
 * are read.
 */
#include "PanelFixture.h"

#include "OpenedUrls.h"

#include "app/window/UpdatesModel.h"
#include "core/status/MenuSummary.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTest>

#include <algorithm>
#include <functional>
#include <optional>

namespace velmora {
namespace {

using test::PanelFixture;

// The panel's content in a window of its own, over the real models.
struct PanelTest : PanelFixture {
  // Needs start() first, as the view is built on the models of the application started last. Items
  // fetched from an earlier view are gone after this.
  void show() { showView("MenuView {}", {300, 800}, menuViewModels); }

  // In scene coordinates, so that items with different parents can be compared.
  double top(const char* name) { return item(name)->mapToScene({0, 0}).y(); }
  QString text(const char* name) { return item(name)->property("text").toString(); }
  // Reads the field by its property name; a name the summary does not have gives an empty string.
  QString summary(const char* field) {
    return app.app().panel().menuSummary()->property(field).toString();
  }
  // Waits for the job of `kind` to be followed up, the status refreshed after it.
  void waitForReport(QSignalSpy& followed, JobKind kind) {
    // A failed ASSERT leaves only this helper, not the test that called it, so the caller goes on
    // and its own checks follow.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
          // Looks through all reports since the spy was made, so one that came before the wait
          // counts too and those of other kinds are passed over. Only the kind is compared: a job
          // that failed is followed up as well.
          for (const auto& arguments : followed)
            if (arguments.at(0).value<JobReport>().kind == kind) return true;
          return false;
        },
        10000));
    // The view takes up the refreshed status here, so callers can read items at once.
    settle();
  }
};

TEST_F(PanelTest, WithoutErrorOrWarningsThePanelStartsWithTheRecordingSection) {
  start();
  // A fresh application has warnings of its own, which would push the recording section down.
  setWarnings({});
  show();
  EXPECT_FALSE(item("configError")->isVisible());
  EXPECT_FALSE(item("configErrorDivider")->isVisible());
  EXPECT_FALSE(item("warningsDivider")->isVisible());
  // The hidden error, warnings and dividers must take no room: the section starts 12 below the
  // top, with no gap left over from them.
  EXPECT_DOUBLE_EQ(top("recordingSection"), 12);
  EXPECT_DOUBLE_EQ(scene->root()->width(), 300);
}

TEST_F(PanelTest, TheSettingsErrorComesFirstThenTheWarningsEachWithItsDivider) {
  // Valid JSON with a key the settings do not know: this too is an error that reaches the panel,
  // not only a file that cannot be parsed.
  start(R"({"intervl": 15})");
  show();
  // Set after the view is built, so the rows have to appear in a view already open.
  setWarnings({warning(WarningKind::sessionExpired, "The Plaud session expired", WarningAction::logIn, true),
               warning(WarningKind::notificationsOff, "Notifications are off",
                       WarningAction::openNotificationSettings, false)});
  ASSERT_TRUE(session().configError().has_value());
  EXPECT_TRUE(text("configError").startsWith("The settings cannot be read: "))
      << text("configError").toStdString();
  EXPECT_EQ(text("configError"), QString::fromStdString(*session().configError()));
  const char* order[] = {"configError", "configErrorDivider", "warning0",
                         "warning1",    "warningsDivider",    "recordingSection"};
  // Starts at 1 because each item is compared with the one before it: index 1 checks that the
  // error's divider lies below the error.
  for (std::size_t index = 1; index < std::size(order); ++index) {
    SCOPED_TRACE(order[index]);
    EXPECT_TRUE(item(order[index])->isVisible());
    EXPECT_LT(top(order[index - 1]), top(order[index]));
  }
  EXPECT_EQ(item("warning0")->property("text").toString(), "The Plaud session expired");
  EXPECT_TRUE(item("warning0")->property("needsAttention").toBool());
}

TEST_F(PanelTest, TheHeaderTellsTheStateAndTheLastSync) {
  struct Case {
    const char* state;
    QColor dot;
    const char* headline;
    // Puts the started application in the state.
    std::function<void(PanelTest&)> make;
  };
  const auto noRun = snapshotAt("2001-03-25T12:00:00Z");
  const auto lastRun = snapshotAt("2001-03-25T12:00:00Z", "2001-03-25T11:00:00Z");
  // The light appearance's colours.
  const Case cases[] = {
      {"busy", QColor("#0A64D8"), "Syncing\u2026",
       [&](PanelTest& test) {
         test.showStatus(lastRun);
         test.setRunning(JobKind::sync);
       }},
      {"attention", QColor("#A84A00"), "1 thing needs you",
       [&](PanelTest& test) {
         // One warning with needsAttention set is what the headline counts as 1 thing.
         test.showStatus(lastRun, {warning(WarningKind::sessionExpired, "The Plaud session expired",
                                           WarningAction::logIn, true)});
       }},
      {"upToDate", QColor("#1A7F37"), "Up to date", [&](PanelTest& test) { test.showStatus(lastRun); }},
      {"noSync", QColor("#5C5C63"), "No sync yet", [&](PanelTest& test) { test.showStatus(noRun); }},
      // Without a coordinator no snapshot is ever read.
      {"reading", QColor("#5C5C63"), "Reading\u2026", [](PanelTest&) {}},
  };
  // The view is built before `make` runs, so each case also checks that an open view follows the
  // change.
  for (const auto& [state, dot, headline, make] : cases) {
    SCOPED_TRACE(state);
    // Only "reading" gets the broken file; with readable settings the application would soon take
    // a snapshot and leave that state.
    start(QString(state) == "reading" ? std::optional(unreadableSettings) : std::nullopt);
    show();
    make(*this);
    // The model's state is checked first: if the case did not reach it, the colour and headline
    // below would say nothing about the view.
    ASSERT_EQ(summary("state"), state);
    EXPECT_EQ(item("stateDot")->property("color").value<QColor>(), dot);
    EXPECT_EQ(text("headline"), headline);
  }

  start();
  show();
  // A snapshot without a last run: only the dot and the headline.
  showStatus(noRun);
  EXPECT_FALSE(item("lastSync")->isVisible());
  // Judged against the time the snapshot was taken, years before the clock
  // of the machine that runs the test.
  showStatus(snapshotAt("2001-03-25T12:00:00Z", "2001-03-24T12:00:00Z"));
  // The run ended exactly 24 hours before the snapshot, hence "yesterday"; `lastRun` ended one
  // hour before it, hence "today". Only the word is checked, not what follows it.
  EXPECT_TRUE(item("lastSync")->isVisible());
  EXPECT_TRUE(text("lastSync").startsWith("yesterday ")) << text("lastSync").toStdString();
  showStatus(lastRun);
  EXPECT_TRUE(text("lastSync").startsWith("today ")) << text("lastSync").toStdString();

  // No snapshot at all: no last sync either.
  start(unreadableSettings);
  show();
  EXPECT_FALSE(item("lastSync")->isVisible());
}

TEST_F(PanelTest, TheRunningJobsProgressDetailAndMessage) {
  start();
  auto counted = snapshotAt("2001-03-25T12:00:00Z", "2001-03-25T11:00:00Z");
  counted.archive.recordings = 12;
  showStatus(counted);
  show();
  // Made by the core's own function, so the test is about where the line shows and that it stays,
  // not about its wording.
  const auto archiveLine = QString::fromStdString(MenuSummary::archiveLine(counted));
  EXPECT_FALSE(item("jobProgress")->isVisible());
  EXPECT_TRUE(item("summaryDetail")->isVisible());
  EXPECT_EQ(text("summaryDetail"), archiveLine);
  EXPECT_FALSE(item("message")->isVisible());

  // Reports through the coordinator, unlike setProgress(), so the progress takes the way of a real
  // job and reaches the session only after a while.
  test::SlotJob job(*session().coordinator(), JobKind::sync);
  // Two of seven are done, so the headline names the third, "Transcribing 3 of 7", while the
  // detail counts what is finished, "2 of 7 done".
  job.report(PassProgress(JobPhase::transcribing, "r1", 2, 7));
  ASSERT_TRUE(QTest::qWaitFor([&] { return session().progress() && session().progress()->step; }, 5000));
  // Also settles the view, which brings in the progress awaited just before.
  setMessage("The storage refused the key");
  auto* progress = item("jobProgress");
  EXPECT_TRUE(progress->isVisible());
  // The header already shows the headline.
  EXPECT_FALSE(progress->property("showHeadline").toBool());
  EXPECT_EQ(text("headline"), "Transcribing 3 of 7");
  EXPECT_TRUE(item("bar")->isVisible());
  EXPECT_EQ(item("bar")->opacity(), 1);
  EXPECT_EQ(progress->property("detail").toString(), "Syncing \u00b7 2 of 7 done");
  EXPECT_TRUE(item("message")->isVisible());
  EXPECT_EQ(text("message"), "The storage refused the key");
  EXPECT_EQ(text("summaryDetail"), archiveLine);
  EXPECT_LT(top("jobProgress"), top("summaryDetail"));
  EXPECT_LT(top("summaryDetail"), top("message"));
  EXPECT_LT(top("message"), top("syncButton"));

  // Without a fraction no bar, though its place is kept; the stop button of
  // a sync asks the coordinator for a stop.
  job.report(PassProgress(JobPhase::downloading, 0, 0));
  // The total tells the new report from the old one, which had 7. With 0 of 0 there is no fraction
  // to draw.
  ASSERT_TRUE(QTest::qWaitFor([&] { return session().progress()->step->total == 0; }, 5000));
  settle();
  // Hidden by opacity and not by visibility, since an invisible item would lose its place in the
  // layout and the rows below would jump.
  EXPECT_EQ(item("bar")->opacity(), 0);
  EXPECT_TRUE(item("stop")->isEnabled());
  click("stop");
  // The stop is only pending: the job still holds its place, and the button goes off so that the
  // stop is not asked for twice.
  ASSERT_TRUE(QTest::qWaitFor([&] { return session().stopPending(); }, 5000));
  settle();
  EXPECT_FALSE(item("stop")->isEnabled());
}

TEST_F(PanelTest, TheSyncButtonAndTheLoginsCancelFollowTheRunningJob) {
  enum class Sync { enabled, disabled, spinner };
  // The sync button can be used only with a coordinator and no job running. A running sync puts
  // the spinner in place of its text; the other jobs disable it and leave the text. Only a login
  // brings the cancel button.
  struct Case {
    std::optional<JobKind> running;
    bool coordinator;
    Sync sync;
    bool cancel;
  };
  for (const auto& [running, coordinator, sync, cancel] : {
           Case{std::nullopt, true, Sync::enabled, false},
           Case{std::nullopt, false, Sync::disabled, false},
           Case{JobKind::login, true, Sync::disabled, true},
           Case{JobKind::sync, true, Sync::spinner, false},
           Case{JobKind::fullCheck, true, Sync::disabled, false},
       }) {
    SCOPED_TRACE(testing::Message() << (running ? jobKindName(*running) : "none") << " " << coordinator);
    start(coordinator ? std::nullopt : std::optional(unreadableSettings));
    show();
    // Set on the session directly, so the state does not depend on a job's timing while the items
    // are read. Passing nothing means no job.
    setRunning(running);
    auto* button = item("syncButton");
    EXPECT_EQ(button->isEnabled(), sync == Sync::enabled);
    EXPECT_EQ(item("syncSpinner")->isVisible(), sync == Sync::spinner);
    EXPECT_EQ(button->property("text").toString(), sync == Sync::spinner ? "" : "Sync now");
    // The view's 300 less 12 on either side, checked in each case so that the spinner does not
    // make the button shrink.
    EXPECT_DOUBLE_EQ(button->width(), 276);
    EXPECT_EQ(item("cancelLogin")->isVisible(), cancel);
    if (cancel) {
      EXPECT_LT(top("cancelLogin"), top("syncButton"));
    }
  }
}

TEST_F(PanelTest, EachControlReachesTheModel) {
  test::OpenedUrls opened({"file", "http", "https"});
  start();
  // Set before the view is built; without an available version the update row is hidden and could
  // not be clicked below.
  setUpdate("1.4.0");
  show();
  // Made before the first click, so that no report can come before anyone counts.
  QSignalSpy followed(&session(), &CoreSession::reportFollowedUp);

  // The window at the pane it shows.
  const auto pane = app.mainWindow().pane();
  click("openWindowRow");
  EXPECT_EQ(openedWindows, std::vector<std::string>{"main"});
  EXPECT_EQ(app.mainWindow().pane(), pane);

  click("openArchiveRow");
  ASSERT_EQ(opened.urls.size(), 1u);
  EXPECT_EQ(opened.urls[0].toLocalFile().toStdString(), session().config()->paths.archive.string());

  // The page is set when the application is built; an empty one opens nothing.
  click("updateRow");
  const auto page = UpdatesModel::downloadPage();
  // Ends the test on a wrong count, because the next lines read the second entry.
  ASSERT_EQ(opened.urls.size(), page ? 2u : 1u);
  if (page) {
    EXPECT_EQ(opened.urls[1], *page);
  }

  click("syncButton");
  // The sync has to be over before a login is given to the same coordinator. Whether it succeeded
  // does not matter, only that it was started once and followed up.
  waitForReport(followed, JobKind::sync);
  EXPECT_EQ(startedJobs, std::vector{JobKind::sync});

  {
    // Lives only in this block, so the login is gone before the lists are cleared for the quit
    // row.
    test::SlotJob login(*session().coordinator(), JobKind::login);
    // The cancel button shows only while a login runs, so the click has to wait until the session
    // knows of it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return session().running() == JobKind::login; }, 5000));
    settle();
    click("cancelLogin");
    EXPECT_TRUE(QTest::qWaitFor([&] { return login.cancelled.load(); }, 5000));
  }

  // From here on the lists hold only what the quit row causes: it may ask the engine to quit, but
  // open no window or page and start no job.
  openedWindows.clear();
  const auto urls = opened.urls.size();
  startedJobs.clear();
  QSignalSpy quit(&scene->engine(), &QQmlEngine::quit);
  click("quitRow");
  EXPECT_EQ(quit.count(), 1);
  EXPECT_TRUE(openedWindows.empty());
  EXPECT_EQ(opened.urls.size(), urls);
  EXPECT_TRUE(startedJobs.empty());
}

// A desktop settings program on the path that writes down what it was asked to open.
class SettingsProgram {
public:
  // The old path is kept in the initialiser list, before the body changes it. The variable belongs
  // to the whole process, so the object has to live as long as programs are to be found here.
  explicit SettingsProgram(const std::filesystem::path& folder)
      : folder_(folder), previousPath_(qgetenv("PATH")) {
    std::filesystem::create_directories(folder_);
    const auto program = folder_ / "gnome-control-center";
    // Appends its arguments as one line for each run, so a second opening would show as a second
    // line. The quotes keep a folder with spaces in one piece.
    test::writeProgram(program, "#!/bin/sh\necho \"$@\" >> \"" + pages().string() + "\"\n");
    // In front of the old path, so this program is found before an installed one of the same name,
    // while the rest of the path still serves.
    qputenv("PATH", QByteArray::fromStdString(folder_.string()) + ":" + previousPath_);
  }
  // Later tests in the same process find the path as it was.
  ~SettingsProgram() { qputenv("PATH", previousPath_); }

  // The pages opened so far, one a line.
  QString opened() const {
    // Before the first opening there is no file, and the result is empty.
    QFile file(QString::fromStdString(pages().string()));
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
  }

private:
  std::filesystem::path pages() const { return folder_ / "pages"; }

  std::filesystem::path folder_;
  QByteArray previousPath_;
};

TEST_F(PanelTest, TheWarningRowsControlsReachTheModel) {
  // Outlives the loop, so the path leads to this program in each case.
  SettingsProgram settingsProgram(folder / "bin");
  // Of the application of the case.
  std::unique_ptr<QSignalSpy> followed;
  // What the settings pane is asked to show: the key field and whether it is in editing state.
  const auto keyField = [&] {
    // Gives "openai editing" for a key to be changed and "anthropic" alone for one to be added, so
    // one comparison covers both the field and its state.
    const auto& settings = app.app().settings();
    return settings.keyFieldRequestName().toStdString() +
           (settings.editingModelKeys().empty() ? "" : " editing");
  };
  const auto storageKeyField = [&] {
    // The same for the storage key: "storage editing" when it is to be changed, empty when nothing
    // asked for it.
    const auto& settings = app.app().settings();
    return std::string(settings.storageKeyFieldRequest() ? "storage" : "") +
           (settings.editingStorageKey() ? " editing" : "");
  };
  // The check for an empty list is needed because all_of is true of no elements. More than one
  // request for the main window is accepted.
  const auto settingsShown = [&] {
    return app.mainWindow().pane() == MainPane::settings && !openedWindows.empty() &&
           std::all_of(openedWindows.begin(), openedWindows.end(),
                       [](const std::string& window) { return window == "main"; });
  };

  struct Case {
    WarningKind kind;
    WarningAction action;
    std::optional<ModelProvider> provider;
    // The click's effect, awaited.
    std::function<bool()> done;
  };
  // Returns the check to be run after the click. `kind` is captured by value, as the parameter is
  // gone by the time the check runs.
  const auto job = [&](JobKind kind) {
    return [&, kind] {
      waitForReport(*followed, kind);
      return startedJobs == std::vector{kind};
    };
  };
  const Case cases[] = {
      {WarningKind::sessionExpired, WarningAction::logIn, std::nullopt,
       [&] {
         // The login waits for the browser: it runs until cancelled.
         if (!QTest::qWaitFor([&] { return session().running() == JobKind::login; }, 5000)) return false;
         // Without the cancel no report would come, and the wait for it would run out.
         app.app().status().cancelJob(JobKind::login);
         return job(JobKind::login)();
       }},
      {WarningKind::syncError, WarningAction::syncNow, std::nullopt, job(JobKind::sync)},
      {WarningKind::transcriptionsFailed, WarningAction::retry, std::nullopt, job(JobKind::retryFailed)},
      {WarningKind::keyRejected, WarningAction::changeKey, ModelProvider::openai,
       [&] { return keyField() == "openai editing" && settingsShown(); }},
      {WarningKind::storageKeyRejected, WarningAction::changeStorageKey, std::nullopt,
       [&] { return storageKeyField() == "storage editing" && settingsShown(); }},
      {WarningKind::noAPIKey, WarningAction::addKey, ModelProvider::anthropic,
       [&] { return keyField() == "anthropic" && storageKeyField().empty() && settingsShown(); }},
      {WarningKind::notificationsOff, WarningAction::openNotificationSettings, std::nullopt,
       [&] { return QTest::qWaitFor([&] { return settingsProgram.opened() == "notifications\n"; }, 5000); }},
      {WarningKind::screenRefused, WarningAction::openPrivacySettings, std::nullopt,
       [&] { return QTest::qWaitFor([&] { return settingsProgram.opened() == "privacy\n"; }, 5000); }},
  };
  for (const auto& [kind, action, provider, done] : cases) {
    SCOPED_TRACE(rawValue(kind));
    start();
    show();
    // Each start makes a new session, so the spy of the case before would hear nothing.
    followed = std::make_unique<QSignalSpy>(&session(), &CoreSession::reportFollowedUp);
    // start() empties the windows but not the jobs, and the checks expect exactly one job.
    startedJobs.clear();
    setWarnings({warning(kind, "Something needs you", action, true, provider)});
    auto* row = item("warning0");
    // A row holds both kinds of button and shows the one that suits its action, so the visible one
    // is clicked.
    auto* jobButton = row->findChild<QQuickItem*>("jobButton");
    auto* control = jobButton->isVisible() ? jobButton->findChild<QQuickItem*>("button")
                                           : row->findChild<QQuickItem*>("plainButton");
    scene->click(control);
    EXPECT_TRUE(done());
    // Otherwise the privacy case would read "notifications" and "privacy" on two lines and fail.
    // Removing a file that is not there does no harm, as in the cases that open no page.
    std::filesystem::remove(folder / "bin" / "pages");
  }
}

TEST_F(PanelTest, TheUpdateRowOnlyForAVersionThatCanBeInstalled) {
  start();
  show();
  EXPECT_FALSE(item("updateRow")->isVisible());
  // This sends a status that names no version: the row must not show merely because a status came.
  setUpdate(std::nullopt);
  EXPECT_FALSE(item("updateRow")->isVisible());
  setUpdate("1.4.0");
  EXPECT_TRUE(item("updateRow")->isVisible());
  EXPECT_EQ(item("updateRow")->property("title").toString(), "Version 1.4.0 is available\u2026");
  EXPECT_LT(top("updateRow"), top("openWindowRow"));
}

TEST_F(PanelTest, OpenArchiveWaitsForAConfiguration) {
  test::OpenedUrls opened({"file"});
  start(unreadableSettings);
  show();
  auto* row = item("openArchiveRow");
  EXPECT_FALSE(row->isEnabled());
  EXPECT_DOUBLE_EQ(row->opacity(), 0.45);
  // The pointer rests on the middle of the row, yet a disabled row must not light up: its fill
  // stays fully transparent.
  QTest::mouseMove(&scene->window(), scene->centre(row));
  settle();
  EXPECT_EQ(row->findChild<QQuickItem*>("fill")->property("color").value<QColor>().alpha(), 0);
  // The click is sent although the row is disabled, and must open nothing.
  scene->click(row);
  EXPECT_TRUE(opened.urls.empty());

  // An enabled row shows the faint fill under the pointer.
  auto* open = item("openWindowRow");
  QTest::mouseMove(&scene->window(), scene->centre(open));
  settle();
  EXPECT_GT(open->findChild<QQuickItem*>("fill")->property("color").value<QColor>().alpha(), 0);
}

TEST_F(PanelTest, RowsShowTheirShortcutsAndTheKeysAct) {
  start();
  show();
  EXPECT_EQ(item("openWindowRow")->findChild<QQuickItem*>("shortcut")->property("text").toString(), "Ctrl+O");
  EXPECT_EQ(item("quitRow")->findChild<QQuickItem*>("shortcut")->property("text").toString(), "Ctrl+Q");
  EXPECT_FALSE(item("openArchiveRow")->findChild<QQuickItem*>("shortcut")->isVisible());

  auto& window = scene->window();
  // Shortcuts act only in the active window, so without this the keys below would have no effect.
  window.requestActivate();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  QSignalSpy quit(&scene->engine(), &QQmlEngine::quit);
  QTest::keyClick(&window, Qt::Key_O, Qt::ControlModifier);
  QTest::keyClick(&window, Qt::Key_Q, Qt::ControlModifier);
  settle();
  EXPECT_EQ(openedWindows, std::vector<std::string>{"main"});
  EXPECT_EQ(quit.count(), 1);
}

TEST_F(PanelTest, TextsFromTheArchiveAndTheServicesAreNeverMarkup) {
  // Tags and an entity, so that either kind of interpretation would change what is drawn.
  const std::string markup = "<b>bold</b> &amp; <i>more</i>";
  // The unknown key is named in the settings' error.
  start(R"({")" + markup + R"(": 1})");
  show();
  // Not through showStatus(), which takes the session's configuration: the broken settings leave
  // none, so a default one is given.
  CoreSessionProbe::show(session(), snapshotAt("2001-03-25T12:00:00Z", "2001-03-25T11:00:00Z"), Config{});
  setWarnings({warning(WarningKind::syncError, markup, WarningAction::none, false)});
  setMessage(QString::fromStdString(markup));
  // A running job with progress, a message, an update and a recorder failure at once bring out as
  // many of the panel's texts as possible.
  setRunning(JobKind::sync);
  setProgress(JobProgress(JobKind::sync, PassProgress(JobPhase::transcribing, "r1", 1, 2)));
  setUpdate("1.4.0");
  recorder->failure = markup;
  recorderIs(RecordingSession::State::idle());

  // Every text item of the panel, whatever it shows, is plain text.
  int texts = 0;
  // A std::function, so that the lambda can call itself by name. It follows the visual children,
  // hidden ones included.
  std::function<void(QQuickItem*)> visit = [&](QQuickItem* item) {
    if (item->inherits("QQuickText")) {
      ++texts;
      // 0 is plain text. The format has to be checked because the text property gives back the
      // same string even when it is drawn as markup.
      EXPECT_EQ(item->property("textFormat").toInt(), 0) << item->property("text").toString().toStdString();
    }
    for (auto* child : item->childItems()) visit(child);
  };
  visit(scene->root());
  // Keeps the test from passing because the walk found few texts or none.
  EXPECT_GT(texts, 15);
  // Contains and not equals, since the error puts words of its own around the key.
  EXPECT_TRUE(text("configError").contains(QString::fromStdString(markup)))
      << text("configError").toStdString();
  EXPECT_EQ(text("message"), QString::fromStdString(markup));
  EXPECT_EQ(item("warning0")->property("text").toString(), QString::fromStdString(markup));
  EXPECT_EQ(text("recorderMessage"), QString::fromStdString(markup));
}

} // namespace
} // namespace velmora
