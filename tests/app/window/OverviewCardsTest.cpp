/*
 * Checks what the overview cards of the main window show and do for a given application state. A
 * test brings the application up, loads QML source for one card into a scene, pushes a hand-built
 * snapshot or configuration through it, and then reads texts, visibility and button states by
 * object name. Clicks are followed into the application: a job asked of the session, or the
 * settings pane opened with a key field requested. The bring-up call comes before the scene, which
 * is built on the fixture's application. Expected times derive from one fixed instant, so the wall
 * clock does not enter the expectations.
 */
#include "Eventually.h"
#include "OverviewScene.h"

#include "app/values/PanelFormat.h"

#include "core/speech/SpeechModelFiles.h"

#include <gtest/gtest.h>

#include <QColor>
#include <QQmlContext>
#include <QQmlProperty>
#include <QQuickItem>

#include <cmath>
#include <limits>

namespace velmora {
namespace {

using test::OverviewScene;
using SyncSectionTest = test::OverviewTest;
using StorageCardTest = test::OverviewTest;
using ElevenLabsSectionTest = test::OverviewTest;
using HostedSpeechSectionTest = test::OverviewTest;
using LocalEngineSectionTest = test::OverviewTest;
using PlaudSectionTest = test::OverviewTest;

// Other times in the tests are offsets in seconds from this instant, such as minus 3600 for a sync
// an hour earlier. It is also handed to PanelFormat as the current time when an expected line is
// built.
const Timestamp takenAt = Timestamp::fromParts(1'765'540'800, 0); // 2025-12-12 12:00 UTC

// An archive with a stored ElevenLabs key and nothing else.
Snapshot snapshot() {
  // Fields not set here keep their defaults, and tests rely on that: with no last run the sync
  // card says "No sync yet", and with no balance the ElevenLabs card says it was not read yet.
  Snapshot made;
  made.takenAt = takenAt;
  made.modelKeys = {{ModelProvider::elevenlabs, KeyPresence::file}};
  return made;
}

// An attached property of an item, such as "Accessible.name".
QString attached(QQuickItem* item, const char* name) {
  // An attached name resolves through the imports of the QML context that created the item, so
  // that context must be passed along. A name that does not resolve reads as an empty string,
  // which makes the comparison fail rather than crash.
  return QQmlProperty(item, QString::fromLatin1(name), qmlContext(item)).read().toString();
}

// The session's configuration, a default one without settings, with this
// engine, model and interval.
Config config(const CoreSession& session, ModelProvider engine = ModelProvider::elevenlabs,
              std::int64_t intervalMinutes = 15) {
  // Starts from a copy of the session's configuration so that settings other than these three stay
  // as the session has them. The fixed model name is the text the hosted speech test later expects
  // on its card.
  auto made = session.config() ? *session.config() : Config{};
  made.settings.transcription.engine = engine;
  made.settings.transcription.model = "whisper-1";
  made.settings.intervalMinutes = intervalMinutes;
  return made;
}

// The card over the application's models: the status, and the model of the
// settings or of the window where the card leads to them.
QByteArray card(const char* type, const char* more = "") {
  // The extra text lands after the status binding, so it must be QML bindings separated by
  // semicolons, without a final one. The fixed width of 320 gives wrapping and bar widths the same
  // room in each test.
  return QByteArray("    OverviewCard { width: 320; ") + type + " { status: root.status; " + more + " } }";
}

// ---- Sync card ----

TEST_F(SyncSectionTest, ReadingWithoutSnapshotAndNoLinesWithoutConfiguration) {
  startUnreadable();
  OverviewScene view(app, card("SyncSection"));
  EXPECT_EQ(view.text("lastSync"), "Reading\u2026");
  EXPECT_FALSE(view.shows("counts"));
  EXPECT_FALSE(view.shows("interval"));
  EXPECT_FALSE(view.shows("passProgress"));
  EXPECT_FALSE(view.button("syncNow")->isEnabled());
}

// The configuration's interval and the snapshot's counts travel together in one show call, yet
// feed two separate lines of the card.
TEST_F(SyncSectionTest, CountsAndIntervalLines) {
  launch();
  struct Case {
    std::int64_t recordings, transcripts, waiting, interval;
    const char* counts;
    const char* intervalLine;
  };
  // The cases cover the wording at its edges: one recording takes the singular, an interval of 1
  // drops the number and reads "Every minute", zeros are still written out, and 12500 appears
  // without digit grouping.
  for (const auto& c :
       {Case{12, 10, 2, 15, "12 recordings \u00b7 10 transcripts \u00b7 2 waiting", "Every 15 minutes"},
        Case{1, 1, 0, 1, "1 recording \u00b7 1 transcripts \u00b7 0 waiting", "Every minute"},
        Case{0, 0, 0, 2, "0 recordings \u00b7 0 transcripts \u00b7 0 waiting", "Every 2 minutes"},
        Case{12500, 12000, 500, 60, "12500 recordings \u00b7 12000 transcripts \u00b7 500 waiting",
             "Every 60 minutes"}}) {
    SCOPED_TRACE(c.counts);
    OverviewScene view(app, card("SyncSection"));
    auto made = snapshot();
    made.archive.recordings = c.recordings;
    made.archive.transcripts = c.transcripts;
    made.archive.waiting = c.waiting;
    view.show(made, config(view.session(), ModelProvider::elevenlabs, c.interval));
    EXPECT_EQ(view.text("lastSync"), "No sync yet");
    EXPECT_EQ(view.text("counts"), QString::fromUtf8(c.counts));
    EXPECT_EQ(view.text("interval"), QString::fromUtf8(c.intervalLine));
  }
}

TEST_F(SyncSectionTest, LastSyncLineWithOutcomeAndNotes) {
  launch();
  OverviewScene view(app, card("SyncSection"));
  auto made = snapshot();
  LastRunInfo run;
  // One hour before the snapshot. The card and the expected text both measure from the snapshot's
  // time, so they agree on how the moment is worded.
  run.finishedAt = Timestamp::fromParts(takenAt.seconds() - 3600, 0);
  run.exitCode = 0;
  made.lastRun = run;
  view.show(made);
  // The day and the time stay together on a line.
  const auto when = PanelFormat::lastSync(run.finishedAt, takenAt).replace(' ', QChar(0x00a0));
  // The separator before the outcome is also made of no-break spaces, so time and outcome wrap as
  // one unit. The separators before the notes use ordinary spaces, which is where a long line may
  // break.
  EXPECT_EQ(view.text("lastSync"), "Last sync " + when + "\u00a0\u00b7\u00a0ok");

  run.counts = {{"trashed", 1}, {"uploaded", 2}};
  made.lastRun = run;
  view.show(made);
  // Only the first note is spelled out; the second is taken from the run itself, so its wording is
  // not fixed here. The size is asserted first because front and back on an empty list would be
  // undefined.
  const auto notes = run.notes();
  ASSERT_EQ(notes.size(), 2u);
  EXPECT_EQ(notes.front(), "1 recording moved to the Trash");
  EXPECT_EQ(view.text("lastSync"), "Last sync " + when +
                                       "\u00a0\u00b7\u00a0ok \u00b7 1 recording moved to the Trash \u00b7 " +
                                       QString::fromStdString(notes.back()));

  // The counts from the previous step are still set, so notes follow the outcome. The check
  // therefore compares the beginning of the line and its separator, not the whole text.
  run.exitCode = 1;
  made.lastRun = run;
  view.show(made);
  EXPECT_TRUE(view.text("lastSync")
                  .startsWith("Last sync " + when + "\u00a0\u00b7\u00a0ended with an error \u00b7 "));
}

TEST_F(SyncSectionTest, ProgressOfARunningPassAndTheSyncButton) {
  start();
  OverviewScene view(app, card("SyncSection"));
  {
    // The recorder lives in its own block, so it is gone before the next block puts a job of its
    // own into the same session.
    test::AskedJobs asked(view.session());
    view.settle();
    view.click("syncNow");
    ASSERT_TRUE(asked.wait(1));
    EXPECT_EQ(asked.kinds(), QStringList{"sync"});
  }

  {
    test::SlotJob sync(view.session(), JobKind::sync);
    // One of five items is done, so the headline names the one in hand: 1 + 1 gives "Downloading 2
    // of 5".
    sync.report(PassProgress(JobPhase::downloading, 1, 5));
    // The report reaches the session asynchronously. Settling the scene before it has arrived
    // would check a card that has no progress to show yet.
    ASSERT_TRUE(test::eventually([&] { return view.session().progress().has_value(); }));
    view.settle();
    ASSERT_TRUE(view.shows("passProgress"));
    EXPECT_EQ(view.scene().item("passProgress")->property("headline").toString(), "Downloading 2 of 5");
    EXPECT_TRUE(view.shows("headline"));
    // The job's own button shows its spinner.
    EXPECT_FALSE(view.button("syncNow")->isVisible());
    view.click("stop");
    EXPECT_TRUE(test::eventually([&] { return app.app().status().stopPending(); }));
  }

  // A login is no pass: the model gives no pass progress.
  test::SlotJob login(view.session(), JobKind::login);
  view.settle();
  EXPECT_FALSE(view.shows("passProgress"));
  // The login is still running at this point, and a job of any other kind that holds the session
  // also keeps the sync button disabled.
  EXPECT_FALSE(view.button("syncNow")->isEnabled());
}

// ---- Storage card ----

StorageStatus storage(KeyPresence key) {
  // The last copy time, the waiting count and the inbox count stay at their defaults. That gives
  // the "Not copied yet" and "0 waiting" texts, and hides the size and inbox lines until a test
  // sets them.
  StorageStatus made;
  made.bucket = "archive";
  made.host = "s3.example.com";
  made.key = key;
  made.stored = 1;
  return made;
}

// This card takes its data in separate properties instead of the status model. The conditions
// matter because the scene loads before a snapshot exists: reading a member of a missing snapshot
// would be a QML type error, so null and undefined stand in until then.
QByteArray storageCard() {
  return "    OverviewCard { width: 320; StorageCard { objectName: \"card\"; settings: root.settings; "
         "storage: root.status.snapshot ? root.status.snapshot.storage : null; "
         "now: root.status.snapshot ? root.status.snapshot.takenAt : undefined } }";
}

void showStorage(OverviewScene& view, const StorageStatus& status) {
  auto made = snapshot();
  made.storage = status;
  view.show(made);
}

TEST_F(StorageCardTest, AUsableKeyShowsTheCopyStatusWithoutButton) {
  launch();
  // A key from the environment counts as usable just like one from a file, so both must give the
  // same card.
  for (const auto key : {KeyPresence::file, KeyPresence::environment}) {
    OverviewScene view(app, storageCard());
    showStorage(view, storage(key));
    EXPECT_EQ(view.text("place"), "archive on s3.example.com");
    EXPECT_EQ(view.text("lastCopy"), "Not copied yet");
    EXPECT_EQ(view.text("counts"), "1 recording stored, 0 waiting");
    EXPECT_FALSE(view.shows("waitingSize"));
    EXPECT_FALSE(view.shows("inbox"));
    EXPECT_FALSE(view.shows("keyLine"));
    EXPECT_FALSE(view.shows("addKey"));
  }
}

TEST_F(StorageCardTest, LastCopyWaitingSizeAndInbox) {
  launch();
  OverviewScene view(app, storageCard());
  auto status = storage(KeyPresence::file);
  status.lastSuccessAt = Timestamp::fromParts(takenAt.seconds() - 600, 0);
  status.stored = 3;
  status.waiting = 2;
  // Sizes are decimal: 12'300'000 bytes divided by 1'000'000 gives "12.3 MB", where binary units
  // would give about 11.7.
  status.bytesWaiting = 12'300'000;
  status.inboxFiles = 1;
  showStorage(view, status);
  EXPECT_EQ(view.text("lastCopy"), "Last copy " + PanelFormat::lastSync(*status.lastSuccessAt, takenAt));
  EXPECT_EQ(view.text("counts"), "3 recordings stored, 2 waiting");
  EXPECT_EQ(view.text("waitingSize"), "12.3 MB to upload");
  EXPECT_EQ(view.text("inbox"), "1 file in the inbox");
}

TEST_F(StorageCardTest, WithoutAUsableKeyTheKeyLineAndItsButtonWhileAJobRuns) {
  struct Case {
    KeyPresence key;
    const char* line;
  };
  for (const auto& c : {Case{KeyPresence::missing, "No access key is stored"},
                        Case{KeyPresence::unreadable, "The access key file cannot be read"}}) {
    SCOPED_TRACE(c.line);
    // The click below changes the application's pane and its key field request. Launching again
    // for each case keeps the second from passing on what the first left behind.
    launch();
    OverviewScene view(app, storageCard());
    // A running sync disables job buttons, but adding a key is navigation and starts no job, so
    // its button must still react.
    view.setRunning(JobKind::sync);
    showStorage(view, storage(c.key));
    EXPECT_EQ(view.text("place"), "archive on s3.example.com");
    EXPECT_EQ(view.text("keyLine"), c.line);
    for (const auto* name : {"lastCopy", "counts", "waitingSize", "inbox"})
      EXPECT_FALSE(view.shows(name)) << name;
    view.click("addKey");
    EXPECT_TRUE(app.app().settings().storageKeyFieldRequest());
    EXPECT_EQ(app.mainWindow().pane(), MainPane::settings);
    EXPECT_EQ(windowsOpened, std::vector<std::string>{"main"});
  }
}

// The bucket stands at the start of the line and the host at its end, and both ends identify the
// place. The first pair makes 97 + 4 + 100 = 201 characters with " on " between, far beyond two
// lines.
TEST_F(StorageCardTest, ALongPlaceLineIsCutInTheMiddleOnTwoLines) {
  launch();
  // Names longer than a line, and names that wrap at word boundaries with
  // room left at the end of each line.
  const std::pair<std::string, std::string> places[] = {
      {"team-archive-" + std::string(80, 'b') + "-end", "objects." + std::string(80, 'h') + ".example.com"},
      {"team archive of the recordings kept for the whole company",
       "objects.storage.eu-central-1.hosting.example.com"},
  };
  for (const auto& [bucket, host] : places) {
    SCOPED_TRACE(bucket);
    OverviewScene view(app, storageCard());
    auto status = storage(KeyPresence::file);
    status.bucket = bucket;
    status.host = host;
    showStorage(view, status);
    const auto shown = view.text("place");
    EXPECT_TRUE(shown.startsWith("team")) << shown.toStdString();
    EXPECT_TRUE(shown.endsWith(".example.com")) << shown.toStdString();
    EXPECT_TRUE(shown.contains(QChar(0x2026))) << shown.toStdString();
    auto* place = view.scene().item("place");
    // The ellipsis must be part of the text itself. If the Text item reported truncation, its own
    // eliding would have cut the end and with it the host's last part.
    EXPECT_LE(place->property("lineCount").toInt(), 2);
    EXPECT_FALSE(place->property("truncated").toBool());
  }
}

// ---- ElevenLabs card ----

TEST_F(ElevenLabsSectionTest, ReadingAndTheKeyStates) {
  launch();
  OverviewScene view(app, card("ElevenLabsSection", "settings: root.settings"));
  EXPECT_EQ(view.text("status"), "Reading\u2026");
  EXPECT_FALSE(view.shows("addKey"));
  EXPECT_FALSE(view.shows("balanceRow"));

  auto made = snapshot();
  // A provider without an entry in the list is treated as having no key, which differs from an
  // entry marked unreadable.
  made.modelKeys = {};
  view.show(made);
  EXPECT_EQ(view.text("status"), "No API key");
  EXPECT_FALSE(view.shows("keyUnreadable"));

  made.modelKeys = {{ModelProvider::elevenlabs, KeyPresence::unreadable}};
  // A balance is supplied together with the unreadable key to show that the key state decides: the
  // balance row stays hidden even though there is something to put in it.
  made.balance = BalanceInfo{};
  view.show(made);
  EXPECT_EQ(view.text("status"), "API key unreadable");
  EXPECT_EQ(view.text("keyUnreadable"), "The stored key file cannot be read");
  EXPECT_FALSE(view.shows("balanceRow"));
  view.click("addKey");
  EXPECT_EQ(app.app().settings().keyFieldRequest(), ModelProvider::elevenlabs);
  EXPECT_EQ(app.mainWindow().pane(), MainPane::settings);
  EXPECT_EQ(windowsOpened, std::vector<std::string>{"main"});
}

TEST_F(ElevenLabsSectionTest, AKeyFromTheEnvironmentWithoutBalanceAndTheRefreshControl) {
  // The balance is never read while the case runs: it stays "refreshing".
  launch();
  OverviewScene view(app, card("ElevenLabsSection", "settings: root.settings"));
  auto made = snapshot();
  made.modelKeys = {{ModelProvider::elevenlabs, KeyPresence::environment}};
  view.show(made);
  EXPECT_FALSE(view.shows("status"));
  EXPECT_FALSE(view.shows("addKey"));
  EXPECT_EQ(view.text("balance"), "Balance not read yet");
  EXPECT_EQ(attached(view.scene().item("refresh"), "ToolTip.text"), "Read the balance again");
  EXPECT_EQ(attached(view.scene().item("refresh"), "Accessible.name"), "Read the balance again");
  view.click("refresh");
  EXPECT_TRUE(view.session().balanceRefreshing());
  EXPECT_FALSE(view.shows("refresh"));
  EXPECT_TRUE(view.shows("refreshing"));
}

struct BalanceCase {
  const char* name;
  std::optional<std::uint64_t> used, limit;
  std::optional<Timestamp> resetsAt;
  std::optional<std::string> tier;
  // The credits left shown, none when no bar and no credit line show.
  std::optional<std::uint64_t> remaining;
  // Share of the bar's width that is filled: 25'000 used of 100'000 leaves 0.75. It is compared
  // only when remaining has a value, so it has no effect in the cases without a bar.
  double fill;
};

TEST_F(ElevenLabsSectionTest, HoursCreditsAndResetLine) {
  launch();
  const auto reset = Timestamp::fromParts(takenAt.seconds() + 10 * 86400, 0);
  // Using 150'000 of 100'000 must give 0 left, not a negative or wrapped unsigned number. A limit
  // of 0 or a missing used count leaves no fraction to draw, so bar and credit line disappear
  // while the hours stay.
  const BalanceCase cases[] = {
      {"usual", 25'000, 100'000, reset, "creator", 75'000, 0.75},
      {"more used than the limit", 150'000, 100'000, std::nullopt, "", 0, 0},
      {"no limit", 10, 0, reset, std::nullopt, std::nullopt, 0},
      {"no used count", std::nullopt, 100'000, std::nullopt, "pro", std::nullopt, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    OverviewScene view(app, card("ElevenLabsSection", "settings: root.settings"));
    auto made = snapshot();
    BalanceInfo balance;
    balance.hours = 12.25;
    balance.resetsAt = c.resetsAt;
    balance.tier = c.tier;
    balance.creditsUsed = c.used;
    balance.creditsLimit = c.limit;
    made.balance = balance;
    view.show(made);
    EXPECT_EQ(view.text("balance"), "About " + PanelFormat::hours(12.25) + " hours left");
    EXPECT_TRUE(view.shows("refresh"));
    EXPECT_EQ(view.shows("creditBar"), c.remaining.has_value());
    EXPECT_EQ(view.shows("credits"), c.remaining.has_value());
    if (c.remaining) {
      const auto credits = PanelFormat::number(*c.remaining) + " of " + PanelFormat::number(*c.limit);
      EXPECT_EQ(view.text("credits"), credits + " credits");
      auto* bar = view.scene().item("creditBar");
      EXPECT_EQ(attached(bar, "Accessible.name"), credits + " credits left");
      // The expected width is computed from the bar's laid-out width, which need not be whole, so
      // half a pixel of difference is accepted.
      EXPECT_NEAR(view.scene().item("creditFill")->width(), bar->width() * c.fill, 0.5);
    }
    // Builds the expected line from whichever parts exist. An empty tier counts as no tier, so the
    // second case, with neither date nor plan, expects the whole line to be hidden.
    QStringList parts;
    if (c.resetsAt) parts << "Resets " + PanelFormat::day(*c.resetsAt);
    if (c.tier && !c.tier->empty()) parts << "plan: " + QString::fromStdString(*c.tier);
    EXPECT_EQ(view.shows("reset"), !parts.isEmpty());
    if (!parts.isEmpty()) {
      EXPECT_EQ(view.text("reset"), parts.join(" \u00b7 "));
    }
  }
  // The checks above format through PanelFormat on both sides and would not notice missing
  // grouping. Naming the locale here pins the literal result whatever the machine's settings are.
  EXPECT_EQ(PanelFormat::number(100'000, {"en_US", "UTC"}), "100,000");
}

TEST_F(ElevenLabsSectionTest, CreditBarClampsItsFraction) {
  struct Case {
    double fraction, filled;
  };
  // With a width of 200, a fraction of 0.25 fills 50. Values above 1 fill the bar completely, and
  // negative values and NaN fill nothing. NaN needs its own case because it compares false with
  // both bounds.
  for (const auto& c : {Case{1.5, 200}, Case{-0.2, 0}, Case{std::numeric_limits<double>::quiet_NaN(), 0},
                        Case{0.25, 50}, Case{0, 0}}) {
    SCOPED_TRACE(c.fraction);
    // The number is pasted into QML source, where not-a-number must be written NaN. QByteArray
    // would print it as "nan", which is an unknown name in JavaScript.
    test::QmlScene scene("Item {\n    CreditBar { objectName: \"bar\"; width: 200; fraction: " +
                         (std::isnan(c.fraction) ? QByteArray("NaN") : QByteArray::number(c.fraction)) +
                         " }\n}\n");
    EXPECT_EQ(scene.item("bar")->height(), 6);
    EXPECT_DOUBLE_EQ(scene.item("creditFill")->width(), c.filled);
  }
}

// ---- Hosted and local cards ----

TEST_F(HostedSpeechSectionTest, ProviderModelAndTheKeyButton) {
  // Settings that cannot be read give no configuration and never a snapshot.
  startUnreadable();
  OverviewScene view(app, card("HostedSpeechSection", "settings: root.settings; provider: \"openai\""));
  EXPECT_EQ(view.text("provider"), "OpenAI");
  EXPECT_FALSE(view.shows("transcriptionModel"));
  // Setting the configuration without a snapshot separates the two sources: the model name comes
  // from the configuration, while the key state has to wait for a snapshot.
  view.session().setConfig(config(view.session(), ModelProvider::openai));
  view.settle();
  EXPECT_EQ(view.text("transcriptionModel"), "whisper-1");
  // Before the first snapshot nothing is said about the key.
  EXPECT_FALSE(view.shows("addKey"));

  auto made = snapshot();
  made.modelKeys = {{ModelProvider::openai, KeyPresence::unreadable}};
  view.show(made);
  view.click("addKey");
  EXPECT_EQ(app.app().settings().keyFieldRequest(), ModelProvider::openai);
  EXPECT_EQ(app.mainWindow().pane(), MainPane::settings);
  EXPECT_EQ(windowsOpened, std::vector<std::string>{"main"});

  made.modelKeys = {{ModelProvider::openai, KeyPresence::environment}};
  view.show(made);
  EXPECT_FALSE(view.shows("addKey"));
}

TEST_F(LocalEngineSectionTest, TheSpeechModelsStateAndDownload) {
  using State = SpeechModelFiles::State;
  struct Case {
    SpeechModelStatus status;
    const char* line;
    bool download;
  };
  // A model that cannot be downloaded says so whatever its state, and its size is left out.
  // Otherwise state and size are joined, with sizes in decimal units: 1'652'471'137 bytes round to
  // "1.7 GB". An unknown size adds nothing. The button appears for downloadable models that are
  // absent or incomplete.
  const Case cases[] = {
      {SpeechModelStatus::make("custom", false, State::notDownloaded(), 500'000'000),
       "custom: Not a model this app can download", false},
      {SpeechModelStatus::make("large-v3", true, State::ready(), 1'652'471'137), "large-v3: Ready, 1.7 GB",
       false},
      {SpeechModelStatus::make("large-v3", true, State::notDownloaded(), 574'000'000),
       "large-v3: Not downloaded, 574.0 MB", true},
      {SpeechModelStatus::make("large-v3", true, State::incomplete(1), std::nullopt),
       "large-v3: Incomplete: 1 file missing", true},
      {SpeechModelStatus::make("large-v3", true, State::incomplete(3), std::nullopt),
       "large-v3: Incomplete: 3 files missing", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    launch();
    OverviewScene view(app, card("LocalEngineSection", "mainWindow: root.mainWindow"));
    EXPECT_EQ(view.text("where"), "On this computer");
    EXPECT_FALSE(view.shows("speechModel"));
    auto made = snapshot();
    made.speechModel = c.status;
    view.show(made);
    EXPECT_EQ(view.text("speechModel"), c.line);
    EXPECT_EQ(view.shows("download"), c.download);
    if (c.download) {
      view.click("download");
      EXPECT_EQ(app.mainWindow().pane(), MainPane::settings);
      EXPECT_EQ(windowsOpened, std::vector<std::string>{"main"});
    }
  }
}

// ---- Plaud card ----

TEST_F(PlaudSectionTest, EachLoginState) {
  const auto expiry = Timestamp::fromParts(takenAt.seconds() + 30 * 86400, 0);
  const auto day = PanelFormat::day(expiry);
  struct Case {
    const char* name;
    std::optional<SessionState> session; // none: no snapshot
    const char* nickname;
    QString status;
    QString validUntil; // empty: not shown
    bool logIn, logOut;
  };
  // An expired access still reads as logged in, because the session's own expiry lies 30 days
  // ahead. An expired session offers both buttons, whereas an unreadable login offers only a new
  // login. Without a snapshot the login button is already there.
  const Case cases[] = {
      {"no snapshot", std::nullopt, "", "Reading\u2026", {}, true, false},
      {"not connected", SessionState::notConnected(), "", "Not connected", {}, true, false},
      {"valid", SessionState::valid(takenAt, expiry, takenAt), "Ana", "Logged in as Ana",
       "Session valid until " + day, false, true},
      {"valid, no nickname", SessionState::valid(takenAt, expiry, takenAt), "", "Logged in",
       "Session valid until " + day, false, true},
      {"access expired", SessionState::accessExpired(expiry, takenAt), "Ana", "Logged in as Ana",
       "Session valid until " + day, false, true},
      {"expired", SessionState::expired(takenAt), "Ana", "Session expired", {}, true, true},
      {"unreadable", SessionState::unreadable(), "", "The Plaud login cannot be read", {}, true, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Still at its launch, the application shows the case's state alone.
    launch();
    OverviewScene view(app, card("PlaudSection"));
    // Kept as a function because it runs once for the checks and again before each click. An empty
    // nickname becomes no nickname, and the case without a session shows no snapshot, which keeps
    // the card at "Reading…".
    const auto arrange = [&] {
      view.session().setNickname(*c.nickname ? std::optional<std::string>(c.nickname) : std::nullopt);
      if (c.session) {
        auto made = snapshot();
        made.session = *c.session;
        view.show(made);
      }
      view.settle();
    };
    arrange();
    EXPECT_EQ(view.text("status"), c.status);
    EXPECT_EQ(view.shows("validUntil"), !c.validUntil.isEmpty());
    if (!c.validUntil.isEmpty()) {
      EXPECT_EQ(view.text("validUntil"), c.validUntil);
    }
    EXPECT_EQ(view.shows("logIn"), c.logIn);
    EXPECT_EQ(view.shows("logOut"), c.logOut);
    EXPECT_FALSE(view.shows("cancel"));
    EXPECT_FALSE(view.shows("waiting"));

    // The buttons start their jobs once the launch is done; each job's
    // report refreshes the status, so the case's state is put back first.
    finishLaunch();
    test::AskedJobs asked(view.session());
    QStringList expected;
    // Login comes before logout, so the expired case, which shows both buttons, expects the jobs
    // in that order. The first entry names the tuple type that the second one is converted to.
    for (const auto& [name, kind, shown] :
         {std::tuple{"logIn", "login", c.logIn}, {"logOut", "logout", c.logOut}}) {
      if (!shown) continue;
      arrange();
      view.click(name);
      expected << kind;
      // Waits for the total number of jobs asked so far, so a request is recorded before the state
      // is rearranged for the next click.
      ASSERT_TRUE(asked.wait(expected.size()));
    }
    EXPECT_EQ(asked.kinds(), expected);
  }
}

TEST_F(PlaudSectionTest, UnreadableLoginInTheDangerColour) {
  launch();
  OverviewScene view(app, card("PlaudSection"));
  auto made = snapshot();
  made.session = SessionState::unreadable();
  view.show(made);
  // The light appearance's danger colour.
  EXPECT_EQ(view.scene().item("status")->property("color").value<QColor>(), QColor("#C0261A"));
}

TEST_F(PlaudSectionTest, AWaitingLoginWinsAndCanBeCancelledWhileOtherJobsDisableTheButtons) {
  auto made = snapshot();
  made.session = SessionState::valid(takenAt, takenAt, takenAt);
  {
    start();
    OverviewScene view(app, card("PlaudSection"));
    view.show(made);
    // This job runs until it is cancelled, so the waiting state cannot end by itself before the
    // checks and the click on cancel.
    test::SlotJob login(view.session(), JobKind::login, test::SlotJob::Ends::whenCancelled);
    view.settle();
    EXPECT_EQ(view.text("status"), "Waiting for approval\u2026");
    EXPECT_TRUE(view.shows("waiting"));
    EXPECT_FALSE(view.shows("logOut"));
    EXPECT_FALSE(view.shows("validUntil"));
    view.click("cancel");
    EXPECT_TRUE(test::eventually([&] { return login.cancelled && !login.running(); }));
    // The job's end and the session's notice of it are separate moments. The session must be idle
    // before the next step sets a running kind by hand, or the login's end could still interfere.
    ASSERT_TRUE(test::eventually([&] { return !view.session().running(); }));

    view.setRunning(JobKind::sync);
    EXPECT_TRUE(view.shows("logOut"));
    EXPECT_FALSE(view.button("logOut")->isEnabled());
    view.setRunning(std::nullopt);
    EXPECT_TRUE(view.button("logOut")->isEnabled());
  }
  // Without a job coordinator.
  startUnreadable();
  // The snapshot is the same valid login as before, so the logout button is present and only the
  // lack of a coordinator can disable it.
  OverviewScene view(app, card("PlaudSection"));
  view.show(made, config(view.session()));
  EXPECT_FALSE(view.button("logOut")->isEnabled());
}

TEST_F(PlaudSectionTest, ALongNicknameIsCutAfterTwoLines) {
  launch();
  OverviewScene view(app, card("PlaudSection"));
  auto made = snapshot();
  made.session = SessionState::valid(takenAt, takenAt, takenAt);
  view.show(made);
  // Twenty repeats of ten characters give a nickname of 200 characters, too long for two lines.
  // Here the Text item does its own cutting at the end, so it must report truncation, unlike the
  // storage card's place line.
  view.session().setNickname(QString("Anastasia ").repeated(20).toStdString());
  view.settle();
  auto* status = view.scene().item("status");
  EXPECT_EQ(status->property("lineCount").toInt(), 2);
  EXPECT_TRUE(status->property("truncated").toBool());
}

} // namespace
} // namespace velmora
