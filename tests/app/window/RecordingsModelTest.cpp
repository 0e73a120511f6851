/*
 * Drives the recordings model inside a composed application and checks its rows, notes, messages
 * and signal counts. A case puts settings, archive folders or adjusted dependencies in place,
 * starts the application over them, then calls the model and lets the event loop run until a
 * signal or a flag tells the outcome. A SlotJob stands in for a running job, so that refusals and
 * progress steps can be produced at will. The counters of manifests read and looks taken tell
 * whether the list reused earlier work or went back to the disk. Where nothing should happen, a
 * case waits a fixed time first and then counts signals, since a late one would otherwise go
 * unseen.
 */
#include "ComposedAppFixture.h"

#include "app/values/PanelFormat.h"
#include "app/values/QtValues.h"
#include "app/window/RecordingTable.h"
#include "core/jobs/ImportText.h"
#include "core/status/RecordingStateLabel.h"
#include "support/AudioTools.h"
#include "support/FakeElevenLabs.h"
#include "support/LogCapture.h"
#include "support/QuietChange.h"

#include <QAbstractItemModelTester>

#include <thread>

namespace velmora {
namespace {

using namespace std::chrono_literals;
using test::SlotJob;

const std::string settingsUnreadable = "The settings cannot be read";

// The helpers below that use ASSERT_TRUE return void, as the macro needs. A failure there leaves
// the helper but not the test that called it, so the lines after the call still run.
struct RecordingsModelTest : test::ComposedAppTest {
  // A short WAV file to import.
  std::filesystem::path audioFile(const std::string& name) const {
    const auto path = folder / name;
    // 16,000 samples of one channel at a rate of 16,000 make one second of sound at a constant
    // level.
    test::writeFloatWav(path, 16000, 1, std::vector<float>(16000, 0.1f));
    return path;
  }

  // Waits for the import to be followed up.
  static void import(RecordingsModel& model, const std::vector<std::filesystem::path>& files) {
    // The spy's wait counts signals that arrive while it runs, so this relies on the follow-up
    // coming through the event loop after importAudio has returned.
    QSignalSpy followed(&model, &RecordingsModel::importFollowedUp);
    model.importAudio(files);
    ASSERT_TRUE(followed.wait(20000));
  }

  // Waits for a load of the list to end.
  static void waitForList(RecordingsModel& model) {
    // Returns at once if the loading flag is already down, so it works right after a plain
    // loadRecordings(), which raises the flag before it returns. A quiet load never raises it and
    // has to be awaited by another signal.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model.recordingsLoading(); }, 10000));
  }
};

// Settings that do not parse leave the session without a coordinator. The case goes through the
// actions that would need one and checks that each returns harmlessly, with a message or without.
TEST_F(RecordingsModelTest, WithoutACoordinatorNothingStartsAndTheRefusalsSaySo) {
  std::filesystem::create_directories(home());
  // Written before the model starts, because the start is what reads it.
  test::writeFile(home() / "settings.json", "{ not json");
  int choices = 0;
  // The chooser counts its calls, so that the case can tell that no file panel was asked for, and
  // not merely that nothing was imported.
  adjustDependencies = [&](AppComposition::Dependencies& dependencies) {
    dependencies.chooseAudio = [&](const RecordingsModel::AudioChoice&) {
      ++choices;
      return std::vector<std::filesystem::path>{};
    };
  };
  auto model = startedModel();
  ASSERT_EQ(model.session().coordinator(), nullptr);

  struct Case {
    std::string name;
    std::function<void()> call;
    std::optional<std::string> message;
  };
  // Sync and log in leave the earlier message as it was, while transcribing again and deleting
  // replace it with the reason.
  const std::vector<Case> cases{
      {"sync", [&] { model.status().syncNow(); }, "earlier"},
      {"log in", [&] { model.status().logIn(); }, "earlier"},
      {"transcribe again", [&] { model.recordings().retranscribe({"r1"}); }, settingsUnreadable},
      {"delete", [&] { model.recordings().deleteRecordings({"r1"}); }, settingsUnreadable},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Set anew for each case: without it, "delete" would pass on the message that "transcribe
    // again" left behind.
    model.session().setMessage("earlier");
    c.call();
    EXPECT_EQ(model.session().message(), c.message);
  }
  EXPECT_FALSE(model.recordings().chooseAudioToImport());
  EXPECT_EQ(choices, 0);
  model.recordings().loadRecordings();
  model.session().refreshBalance();
  EXPECT_FALSE(model.recordings().recordingsLoading());
  EXPECT_FALSE(model.session().balanceRefreshing());
  // Gives a load that was started by mistake the time to land; the missing load time then shows
  // that none did.
  QTest::qWait(100);
  EXPECT_EQ(model.recordings().recordingsLoadedAt(), std::nullopt);
}

TEST_F(RecordingsModelTest, EmptyListsChangeNothingAndABusyCoordinatorRefusesAJob) {
  auto model = startedModel();
  // Follows the reports of jobs. Empty input must not become a job at all, so neither a report nor
  // a change of the message may come of it.
  QSignalSpy followed(&model.session(), &CoreSession::reportFollowedUp);
  model.session().setMessage("earlier");
  model.recordings().retranscribe({});
  model.recordings().unqueue({});
  model.recordings().deleteRecordings({});
  // The typed empty list picks the overload that takes URLs; the other cases import by path.
  model.recordings().importAudio(QList<QUrl>{});
  QTest::qWait(200);
  EXPECT_EQ(followed.size(), 0);
  EXPECT_EQ(model.session().message(), "earlier");

  // The sync goes to the coordinator, which refuses it while a job runs.
  test::SlotJob job(*model.session().coordinator(), JobKind::transcription);
  // Made after the message was set, so that it counts just two changes: syncNow() clears
  // "earlier", then the refusal is written.
  QSignalSpy messages(&model.session(), &CoreSession::messageChanged);
  model.status().syncNow();
  // The old message goes at once, before the coordinator's answer has come back through the event
  // loop.
  EXPECT_EQ(model.session().message(), std::nullopt);
  ASSERT_TRUE(followed.wait(10000));
  EXPECT_EQ(model.session().message(), "Another job is running");
  EXPECT_EQ(messages.size(), 2);
}

// Unlike a sync, a deletion is refused before it becomes a job: the message is there as soon as
// the call returns, and no report follows.
TEST_F(RecordingsModelTest, DeletingWaitsForTheRunningJob) {
  auto model = startedModel();
  // With no job running there is nothing to explain, and the text is empty.
  EXPECT_EQ(model.status().busyExplanation("delete"), QString());
  test::SlotJob job(*model.session().coordinator(), JobKind::sync);
  // The slot is taken at once, but the session learns of it through the event loop. Deleting
  // before that would test a session that still believes itself idle.
  ASSERT_TRUE(QTest::qWaitFor([&] { return model.session().running() == JobKind::sync; }, 5000));
  QSignalSpy followed(&model.session(), &CoreSession::reportFollowedUp);
  model.recordings().deleteRecordings({"r1"});
  ASSERT_TRUE(model.session().message().has_value());
  EXPECT_TRUE(model.session().message()->starts_with("A sync is running")) << *model.session().message();
  EXPECT_TRUE(model.session().message()->ends_with(". You can delete when it ends."))
      << *model.session().message();
  // The explanation for the views and the message of the refused call are the same sentence, so
  // the two cannot drift apart.
  EXPECT_EQ(model.status().busyExplanation("delete"), qtOptionalText(model.session().message()));
  QTest::qWait(200);
  EXPECT_EQ(followed.size(), 0);
}

// Several reasons can hold at once and one is shown. The cases fix parts of that order by making
// two reasons true together.
TEST_F(RecordingsModelTest, TranscribingAgainIsRefusedWithTheFirstReasonThatApplies) {
  test::FakeElevenLabs service;
  struct Case {
    std::string name;
    std::function<void(TranscriptionSettings&)> settings;
    // Chooses between a model started with the fake service and one started without a key.
    bool key;
    bool jobRuns;
    std::string reason;
  };
  // In the second case the local model is missing and a job runs, and the model is named; in the
  // third the key is missing and the speaker library is off, and the key is named. The fourth adds
  // the key to the third's settings, which brings the library's reason forward.
  const std::vector<Case> cases{
      {"transcription off", [](auto& s) { s.enabled = false; }, true, false,
       "Transcription is off in Settings"},
      {"the busy reason comes last", [](auto& s) { s.engine = ModelProvider::local; }, false, true,
       "The speech model is not downloaded"},
      {"no key before the speaker library", [](auto& s) { s.useSpeakerLibrary = false; }, false, false,
       "No ElevenLabs API key is stored"},
      {"speaker library off", [](auto& s) { s.useSpeakerLibrary = false; }, true, false,
       "\u201cRecognise speakers from the ElevenLabs speaker library\u201d is off in Settings"},
      {"a job runs", [](auto&) {}, true, true, "Another job is running"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Settings settings;
    c.settings(settings.transcription);
    writeSettings(settings);
    auto model = c.key ? elevenLabsModel(service) : startedModel();
    // Declared after the model, so that it is destroyed first: the job refers to the coordinator
    // that the model's session owns.
    std::optional<test::SlotJob> job;
    if (c.jobRuns) {
      job.emplace(*model.session().coordinator(), JobKind::sync);
      ASSERT_TRUE(QTest::qWaitFor([&] { return model.session().running().has_value(); }, 5000));
    }
    // The reason offered to the views ahead of a click and the message after the call must agree.
    EXPECT_EQ(model.recordings().property("retranscribeUnavailableReason").toString(), qtText(c.reason));
    model.recordings().retranscribe({"r1"});
    EXPECT_EQ(model.session().message(), c.reason);
  }
}

// Two loads overlap here, and the earlier one may have scanned the archive before r2 was added.
// Its result must be dropped, whichever finishes first.
TEST_F(RecordingsModelTest, OnlyTheLatestLoadOfTheListKeepsItsRows) {
  // Shared with the clock by value, so that it lives as long as the clock does, and atomic because
  // the clock may be read on more than one thread.
  auto counter = std::make_shared<std::atomic<std::int64_t>>(0);
  adjustDependencies = [&](AppComposition::Dependencies& dependencies) {
    // Each reading of the time is a second later than the last.
    dependencies.clock =
        WallClock([counter] { return Timestamp::fromParts(1'750'000'000 + (*counter)++, 0); });
  };
  auto model = startedModel();
  RecordingTable table;
  table.setModel(&model.recordings());
  // Stops the test run as soon as the table breaks the rules of an item model, such as announcing
  // row changes that do not match its row count.
  QAbstractItemModelTester tester(&table, QAbstractItemModelTester::FailureReportingMode::Fatal);
  addTranscribed(*model.session().config(), "r1", "2025-03-01T09:00:00Z");
  model.recordings().loadRecordings();
  waitForList(model.recordings());
  ASSERT_EQ(model.recordings().rows().size(), 1u);

  // Both spies start after the first complete load, so the counts below belong to the overlapping
  // pair alone.
  QSignalSpy loadedAt(&model.recordings(), &RecordingsModel::recordingsLoadedAtChanged);
  QSignalSpy loading(&model.recordings(), &RecordingsModel::recordingsLoadingChanged);
  model.recordings().loadRecordings();
  addTranscribed(*model.session().config(), "r2", "2025-03-02T09:00:00Z");
  model.recordings().loadRecordings();
  EXPECT_TRUE(model.recordings().recordingsLoading());
  // Two changes for two loads: the flag goes up with the first call, stays up through the second,
  // and comes down when the latest load ends.
  ASSERT_TRUE(QTest::qWaitFor([&] { return loading.size() == 2; }, 10000));
  // Leaves time for the overtaken load to deliver as well; if it were stored, the load time would
  // change twice.
  QTest::qWait(200);
  EXPECT_EQ(loadedAt.size(), 1);
  ASSERT_EQ(model.recordings().rows().size(), 2u);
  // The newest recording comes first, so r2 of 2 March stands above r1 of 1 March.
  EXPECT_EQ(model.recordings().rows()[0].id, "r2");
  EXPECT_EQ(table.data(table.index(0), RecordingTable::IdRole).toString(), "r2");
  EXPECT_EQ(model.recordings().rows()[1].state, RecordingRow::State::none);

  // A quiet load never shows the loading state.
  loading.clear();
  // Awaited by its load time, since the loading flag does not move and waitForList() would return
  // immediately.
  model.recordings().loadRecordings(RecordingsModel::ListLoad::quiet, nullptr);
  ASSERT_TRUE(loadedAt.wait(10000));
  EXPECT_EQ(loading.size(), 0);
}

// A table made ahead of its showing has no speakers read for its rows in
// sight until it is shown; then they ask again.
TEST_F(RecordingsModelTest, ATableReadsTheSpeakersOfItsRowsOnlyWhileItIsShown) {
  auto model = startedModel();
  addTranscribed(*model.session().config(), "r1", "2025-03-01T09:00:00Z");
  model.recordings().loadRecordings();
  waitForList(model.recordings());
  RecordingTable table;
  // Set before the model is attached, so that no row can ask for its speakers in between.
  table.setReadsSpeakers(false);
  table.setModel(&model.recordings());
  // The value is thrown away: asking for the role is what a view does for a row in sight, and that
  // question is what could start the reading.
  table.data(table.index(0), RecordingTable::SpokenRole);
  EXPECT_FALSE(model.recordings().speakersAsked("r1"));

  QSignalSpy changed(&table, &QAbstractItemModel::dataChanged);
  table.setReadsSpeakers(true);
  // Turning the reading on announces one change that names the speakers role. An attached view
  // would answer by asking again; with none here, the next call does it by hand.
  ASSERT_EQ(changed.count(), 1);
  EXPECT_TRUE(changed[0][2].value<QList<int>>().contains(RecordingTable::SpeakersRole));
  table.data(table.index(0), RecordingTable::SpeakersRole);
  EXPECT_TRUE(model.recordings().speakersAsked("r1"));
}

TEST_F(RecordingsModelTest, AnArchiveThatCannotBeReadGivesAnEmptyListMarkedUnreadable) {
  // Made before the model, so that nothing logged from the start on is missed.
  test::LogCapture log;
  auto model = startedModel();
  const auto archive = model.session().config()->paths.archive;
  addTranscribed(*model.session().config(), "r1", "2025-03-01T09:00:00Z");
  model.recordings().loadRecordings();
  waitForList(model.recordings());
  ASSERT_EQ(model.recordings().rows().size(), 1u);

  // The archive's folder is kept aside and a plain file takes its path, so the path exists but
  // cannot be listed as a folder.
  const auto aside = folder / "aside";
  std::filesystem::rename(archive, aside);
  test::writeFile(archive, "not a folder");
  model.recordings().loadRecordings();
  waitForList(model.recordings());
  // The flag tells this empty list from that of an archive which simply holds no recordings.
  EXPECT_TRUE(model.recordings().recordingsUnreadable());
  EXPECT_TRUE(model.recordings().rows().empty());
  EXPECT_TRUE(log.has("archive unreadable for the recordings list"));

  // The file has to go first, because a folder cannot be renamed onto an existing file.
  std::filesystem::remove(archive);
  std::filesystem::rename(aside, archive);
  model.recordings().loadRecordings();
  waitForList(model.recordings());
  // One good load clears the mark and brings the row back; nothing has to be started again.
  EXPECT_FALSE(model.recordings().recordingsUnreadable());
  EXPECT_EQ(model.recordings().rows().size(), 1u);
}

// The launch's recovery and status share one reading of the archive; the
// list opened on an unchanged archive reads no manifest, and after changes
// on disk it shows them, reading only what changed.
// The launch makes the rows as it starts, with no list shown, so that a
// click on Recordings draws them at once; they are made once.
TEST_F(RecordingsModelTest, TheRowsAreMadeAtLaunchWithNoListShown) {
  // The recordings are written before the application starts, so that the launch itself finds
  // them.
  const auto config = Config::load(folder.path(), environment());
  // The digit of the ID becomes the day: "r2" gives 2025-03-02T09:00:00Z. This holds for IDs of
  // one digit.
  for (const auto* id : {"r1", "r2"})
    addTranscribed(config, id, std::string("2025-03-0") + id[1] + "T09:00:00Z");
  auto model = startedModel();
  auto& recordings = model.recordings();
  // No load was asked for by the case, so a load time can come from the launch alone.
  ASSERT_TRUE(QTest::qWaitFor([&] { return recordings.recordingsLoadedAt().has_value(); }, 10000));
  EXPECT_EQ(recordings.rows().size(), 2u);
  EXPECT_FALSE(recordings.recordingsVisible());
  QSignalSpy loaded(&recordings, &RecordingsModel::recordingsLoaded);
  // The rows are already made, so asking ahead again must load nothing. The wait runs its full
  // half second when the case passes.
  recordings.loadAhead();
  EXPECT_FALSE(loaded.wait(500));
}

TEST_F(RecordingsModelTest, TheArchiveIsReadOnceAtLaunchAndTheListFollowsItsChanges) {
  const auto config = Config::load(folder.path(), environment());
  for (const auto* id : {"r1", "r2", "r3"})
    addTranscribed(config, id, std::string("2025-03-0") + id[1] + "T09:00:00Z");
  // Written long before the launch, as an archive is: the scan index keeps
  // each recording, and the launch's scan is held for the list.
  std::this_thread::sleep_for(ArchiveScanCache::settleTime + 200ms);
  // The fake recorder runs the real recovery, so that the launch reads the archive for two
  // purposes: recovery and status.
  adjustDependencies = [](AppComposition::Dependencies& dependencies) {
    dependencies.makeRecorder = [](SyncCoordinator* coordinator, AppRecorder::Notify) {
      auto made = std::make_unique<test::FakeRecorder>();
      made->recovery = [coordinator] { coordinator->recoverRecordings(); };
      return made;
    };
  };
  auto model = startedModel();
  auto& scans = model.session().coordinator()->archiveScans();
  // Three manifests for three recordings, although recovery and status both needed them; separate
  // readings would have made six.
  EXPECT_EQ(scans.manifestsRead(), 3u);
  EXPECT_EQ(model.session().snapshot()->archive.recordings, 3);
  const auto ids = [&] {
    std::vector<std::string> shown;
    for (const auto& row : model.recordings().rows()) shown.push_back(row.id);
    return shown;
  };

  model.recordings().setRecordingsVisible(true);
  model.recordings().loadRecordings();
  waitForList(model.recordings());
  EXPECT_EQ(ids(), (std::vector<std::string>{"r3", "r2", "r1"}));
  // Still three: the rows were built from the scan the launch left behind.
  EXPECT_EQ(scans.manifestsRead(), 3u);

  // Another machine's pull, a user's hands: a recording added, one deleted,
  // one folder renamed, one manifest rewritten with the same size and time.
  const auto archive = config.paths.archive;
  // Scans with an Archive of its own instead of the session's cache, so that looking up a folder
  // does not add to the count under test.
  const auto folderOf = [&](const std::string& id) {
    return Archive(archive, "UTC").scan().recordings.at(id).dir;
  };
  addTranscribed(config, "r4", "2025-03-04T09:00:00Z");
  std::filesystem::remove_all(folderOf("r2"));
  // Kept in a variable because the path is needed twice, as the source of the rename and for its
  // parent.
  const auto r3 = folderOf("r3");
  std::filesystem::rename(r3, r3.parent_path() / "renamed by hand");
  const auto manifestFile = folderOf("r1") / Manifest::fileName;
  auto manifest = Archive::readManifest(manifestFile.parent_path());
  manifest.durationMs = 70000;
  // Where no change time is kept, a change under restored times cannot show: it is made plainly there.
  if (test::quietChangesShow(archive))
    test::changeQuietly(manifestFile, manifest.encoded(), test::QuietChange::inPlace);
  else
    test::writeFile(manifestFile, manifest.encoded());

  model.recordings().loadRecordings();
  waitForList(model.recordings());
  // r2 is gone and r4 is new. r3 keeps its place under the renamed folder, because a recording is
  // known by its ID and not by the folder's name.
  EXPECT_EQ(ids(), (std::vector<std::string>{"r4", "r3", "r1"}));
  EXPECT_EQ(model.recordings().rows().back().durationMs, 70000u);
  // Three from the launch, and one each for the added r4, the moved r3 and the rewritten r1. The
  // deleted r2 costs no reading.
  EXPECT_EQ(scans.manifestsRead(), 6u);
  QSignalSpy snapshot(&model.session(), &CoreSession::snapshotChanged);
  model.session().refresh();
  ASSERT_TRUE(snapshot.wait(5000));
  // Three again by chance of the numbers: one was added and one deleted. The refresh takes the
  // list's scan, so the count of manifests stays at six.
  EXPECT_EQ(model.session().snapshot()->archive.recordings, 3);
  EXPECT_EQ(scans.manifestsRead(), 6u);
}

// The list takes the status's looks at the recordings' files while the
// watch of their folders vouches for them, and sees a transcript removed
// since, which the scan cannot tell.
TEST_F(RecordingsModelTest, TheListTakesTheStatusLooksAtTheFilesOnlyWhileTheyHold) {
  const auto config = Config::load(folder.path(), environment());
  for (const auto* id : {"r1", "r2"})
    addTranscribed(config, id, std::string("2025-03-0") + id[1] + "T09:00:00Z");
  std::this_thread::sleep_for(ArchiveScanCache::settleTime + 200ms);
  auto model = startedModel();
  // A look examines the recordings' files beside their manifests, such as the transcript, which
  // the scan does not report on.
  auto& looks = model.session().coordinator()->archiveCaches().looks;
  const auto refreshed = [&] {
    bool done = false;
    model.session().refresh([&] { done = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 10000));
  };
  using State = RecordingRow::State;
  // Loads the list and returns the states by ID, so that the comparisons do not depend on the
  // order of the rows.
  const auto listed = [&] {
    model.recordings().loadRecordings();
    waitForList(model.recordings());
    std::map<std::string, State> byID;
    for (const auto& row : model.recordings().rows()) byID[row.id] = row.state;
    return byID;
  };
  // From the first look at the archive on, its folders are watched.
  refreshed();
  refreshed();
  // Taken as the base after the refreshes, so that the checks below count just what the list adds.
  const auto taken = looks.looksTaken();
  EXPECT_EQ(listed(), (std::map<std::string, State>{{"r1", State::none}, {"r2", State::none}}));
  EXPECT_EQ(looks.looksTaken(), taken);

  // The manifest stays untouched, so the scan finds nothing new; the state can change to waiting
  // through a fresh look at the files alone.
  std::filesystem::remove(Archive(config.paths.archive, "UTC").scan().recordings.at("r1").dir /
                          "transcript.md");
  EXPECT_EQ(listed(), (std::map<std::string, State>{{"r1", State::waiting}, {"r2", State::none}}));
  EXPECT_EQ(looks.looksTaken(), taken + 1);
}

// The list opened after the launch takes the launch's scan and its looks
// at the recordings' files, watched from that first look: it reads no
// manifest and looks at no file again. A folder changed since is seen, by
// the scan for its manifest and by the watch for its transcript.
TEST_F(RecordingsModelTest, TheListOpenedAfterTheLaunchTakesItsScanAndLooksUntilAFolderChanges) {
  const auto config = Config::load(folder.path(), environment());
  for (const auto* id : {"r1", "r2", "r3"})
    addTranscribed(config, id, std::string("2025-03-0") + id[1] + "T09:00:00Z");
  std::this_thread::sleep_for(ArchiveScanCache::settleTime + 200ms);
  auto model = startedModel();
  auto& scans = model.session().coordinator()->archiveScans();
  auto& looks = model.session().coordinator()->archiveCaches().looks;
  const auto read = scans.manifestsRead();
  const auto taken = looks.looksTaken();
  // One look for three recordings: the counter does not go up per recording.
  ASSERT_EQ(taken, 1u);
  struct Listed {
    RecordingRow::State state;
    std::uint64_t durationMs;
    // Lets whole maps be compared, so that a wrong state, a wrong duration and a missing or extra
    // recording all fail the same check.
    bool operator==(const Listed&) const = default;
  };
  const auto listed = [&] {
    model.recordings().loadRecordings();
    waitForList(model.recordings());
    std::map<std::string, Listed> byID;
    for (const auto& row : model.recordings().rows()) byID[row.id] = {row.state, row.durationMs};
    return byID;
  };
  using State = RecordingRow::State;
  const auto first = listed();
  ASSERT_TRUE(first.contains("r1"));
  // The duration of r1 serves as the expected one for all three, which were written alike; the
  // next check fails if they differ.
  const Listed unchanged{State::none, first.at("r1").durationMs};
  EXPECT_EQ(first, (std::map<std::string, Listed>{{"r1", unchanged}, {"r2", unchanged}, {"r3", unchanged}}));
  EXPECT_EQ(scans.manifestsRead(), read);
  EXPECT_EQ(looks.looksTaken(), taken);

  const auto folderOf = [&](const std::string& id) {
    return Archive(config.paths.archive, "UTC").scan().recordings.at(id).dir;
  };
  // The two changes reach the list by different ways: r1 loses its transcript and keeps its
  // manifest, r2 gets a new manifest and keeps its transcript.
  std::filesystem::remove(folderOf("r1") / "transcript.md");
  auto manifest = Archive::readManifest(folderOf("r2"));
  manifest.durationMs = unchanged.durationMs + 10000;
  test::writeFile(folderOf("r2") / Manifest::fileName, manifest.encoded());
  EXPECT_EQ(listed(), (std::map<std::string, Listed>{{"r1", {State::waiting, unchanged.durationMs}},
                                                     {"r2", {State::none, unchanged.durationMs + 10000}},
                                                     {"r3", unchanged}}));
  // Only the manifest of r2 is read again, and a single further look covers the transcript of r1.
  EXPECT_EQ(scans.manifestsRead(), read + 1);
  EXPECT_EQ(looks.looksTaken(), taken + 1);
}

TEST_F(RecordingsModelTest, AnImportTellsItsOutcomeInItsNoteAndReloadsOnlyAShownList) {
  std::vector<RecordingsModel::AudioChoice> choices;
  // Captured by reference and read at each call, so that assigning it later changes what the same
  // chooser returns.
  std::vector<std::filesystem::path> picked;
  adjustDependencies = [&](AppComposition::Dependencies& dependencies) {
    dependencies.chooseAudio = [&](const RecordingsModel::AudioChoice& choice) {
      choices.push_back(choice);
      return picked;
    };
  };
  auto model = startedModel();
  model.session().setMessage("earlier");
  QSignalSpy loading(&model.recordings(), &RecordingsModel::recordingsLoadingChanged);

  // Nothing picked: nothing imported.
  EXPECT_FALSE(model.recordings().chooseAudioToImport());
  ASSERT_EQ(choices.size(), 1u);
  // The chooser is offered the extensions in sorted order and without a leading dot.
  EXPECT_TRUE(std::is_sorted(choices[0].extensions.begin(), choices[0].extensions.end()));
  EXPECT_NE(std::find(choices[0].extensions.begin(), choices[0].extensions.end(), "wav"),
            choices[0].extensions.end());
  EXPECT_EQ(choices[0].prompt, ImportText::panelPrompt);
  EXPECT_EQ(choices[0].message, ImportText::panelMessage);
  // Backing out of the panel is no import, so it leaves no note.
  EXPECT_EQ(model.recordings().importNote(), std::nullopt);

  picked = {audioFile("one.wav")};
  QSignalSpy followed(&model.recordings(), &RecordingsModel::importFollowedUp);
  EXPECT_TRUE(model.recordings().chooseAudioToImport());
  ASSERT_TRUE(followed.wait(20000));
  ASSERT_TRUE(model.recordings().importNote().has_value());
  EXPECT_NE(model.recordings().importNote()->find("imported"), std::string::npos)
      << *model.recordings().importNote();
  // The list is not shown, so the import does not load it; the next import, with the list visible,
  // does.
  EXPECT_EQ(loading.size(), 0);
  // An import is no job of the slot: the message stays.
  EXPECT_EQ(model.session().message(), "earlier");

  // A missing file is told in the note; a shown list is loaded again.
  model.recordings().setRecordingsVisible(true);
  import(model.recordings(), {folder / "missing.wav"});
  // The expected text comes from giving the same missing file to the coordinator directly, which
  // changes nothing and fails in the same way.
  EXPECT_EQ(model.recordings().importNote(),
            ImportText::result(model.session().coordinator()->importRecordings({folder / "missing.wav"})));
  // One reload makes two changes of the flag, up and down.
  EXPECT_EQ(loading.size(), 2);

  // Once the user moved on to another pane, or the window that showed it
  // closed, the note has been seen.
  model.mainWindow().setPane(MainPane::overview);
  // The window is on the overview already, so setting it again is no move and the note stays.
  EXPECT_TRUE(model.recordings().importNote().has_value()) << "the same pane";
  model.mainWindow().setPane(MainPane::recordings);
  EXPECT_EQ(model.recordings().importNote(), std::nullopt);
  import(model.recordings(), {folder / "missing.wav"});
  model.mainWindow().mainWindowClosed();
  EXPECT_EQ(model.recordings().importNote(), std::nullopt);
}

TEST_F(RecordingsModelTest, AnImportedFileIsListedAtOnceAsWaitingForItsTranscript) {
  // No speech key: nothing transcribes it.
  auto model = startedModel();
  model.recordings().setRecordingsVisible(true);
  // Long enough to be kept.
  const auto file = folder / "new.wav";
  // Three times 16,000 samples make three seconds, against the one second that audioFile() writes.
  test::writeFloatWav(file, 16000, 1, std::vector<float>(3 * 16000, 0.1f));
  import(model.recordings(), {file});
  waitForList(model.recordings());

  ASSERT_EQ(model.recordings().rows().size(), 1u);
  const auto& row = model.recordings().rows()[0];
  EXPECT_EQ(row.state, RecordingRow::State::waiting);
  EXPECT_EQ(row.transcribedAt, std::nullopt);
  // The title is the file's name without its extension.
  EXPECT_EQ(row.title, "new");
  EXPECT_EQ(RecordingStateLabel(row, std::nullopt, Timestamp(), "UTC").text, "Waiting for transcription");
}

TEST_F(RecordingsModelTest, AnImportedFileIsTranscribedAtOnceAndItsReportFollowedUpLikeAJob) {
  test::FakeElevenLabs service;
  const auto file = folder / "talk.mp3";
  // Makes a real MP3 of a three-second tone, so that the import has sound to read.
  test::ffmpeg({"-f", "lavfi", "-i", "sine=frequency=220:duration=3", file.string()});
  // The service must receive the file's bytes unchanged, but under the name "audio.mp3" and not
  // the user's "talk.mp3".
  service.expectUpload(
      {test::readFile(file), "audio.mp3", "audio/mpeg", test::FakeElevenLabs::defaultFields()});
  service.setTranscript(transcriptJson);
  auto model = elevenLabsModel(service);
  model.recordings().setRecordingsVisible(true);
  model.session().setMessage("earlier");
  std::vector<JobReport> followedUp;
  QObject::connect(&model.session(), &CoreSession::reportFollowedUp,
                   [&](const JobReport& report) { followedUp.push_back(report); });

  import(model.recordings(), {file});
  // The import's own follow-up has come by now; the transcription ends later and reports
  // separately, so it needs a second wait.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !followedUp.empty(); }, 20000));

  EXPECT_EQ(followedUp[0],
            JobReport::bare(JobKind::transcription, JobOrigin::user, Outcome::success, std::nullopt));
  EXPECT_EQ(service.requests("POST", "/v1/speech-to-text").size(), 1u);
  // Taken up as a job of the user's: no message for a success, the status
  // and the shown list read again, and the new transcript in it.
  EXPECT_EQ(model.session().message(), "earlier");
  ASSERT_EQ(model.recordings().rows().size(), 1u);
  EXPECT_EQ(model.recordings().rows()[0].speakers, 1);
  EXPECT_EQ(model.session().snapshot()->archive.waiting, 0);
}

TEST_F(RecordingsModelTest, TheSummaryOfTranscribingAgainFollowsTheEngine) {
  // The expected texts are formatted by the application's own functions, so that separators for
  // decimals and thousands agree with it.
  const auto hours = [](double value) { return PanelFormat::hours(value).toStdString(); };
  const auto number = [](std::uint64_t value) { return PanelFormat::number(value).toStdString(); };
  struct Case {
    std::string name;
    std::function<void(TranscriptionSettings&)> settings;
    std::vector<std::uint64_t> durationsMs;
    std::string summary;
  };
  // The durations are in milliseconds: 90 * 60'000 is 5,400,000, or 1.5 hours, and two of 30 *
  // 60'000 add up to one hour. Key terms raise the credits for that hour from 1002 to 1202, about
  // a fifth. The local engine is given in minutes of work, and OpenAI with neither minutes nor
  // credits.
  const std::vector<Case> cases{
      {"on this machine",
       [](auto& s) { s.engine = ModelProvider::local; },
       {90 * 60'000},
       "1 recording, " + hours(1.5) + " hours, about 6 minutes on this computer"},
      {"ElevenLabs at the default rate",
       [](auto& s) { s.keyterms.clear(); },
       {30 * 60'000, 30 * 60'000},
       "2 recordings, " + hours(1.0) + " hours, about " + number(1002) + " credits"},
      {"ElevenLabs with key terms",
       [](auto& s) { s.keyterms = {"Velmora"}; },
       {30 * 60'000, 30 * 60'000},
       "2 recordings, " + hours(1.0) + " hours, about " + number(1202) + " credits"},
      {"OpenAI",
       [](auto& s) {
         s.setSpeechModel({ModelProvider::openai, "whisper-1"});
       },
       {30 * 60'000},
       "1 recording, " + hours(0.5) + " hours"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Settings settings;
    c.settings(settings.transcription);
    // Stored before the model starts, which reads them; each case therefore starts a model of its
    // own.
    writeSettings(settings);
    auto model = startedModel();
    EXPECT_EQ(model.recordings().retranscribeSummary(c.durationsMs), c.summary);
  }

  // By recording: the durations of the rows listed, unknown IDs left out.
  auto model = startedModel();
  addTranscribed(*model.session().config(), "r1", "2025-03-01T09:00:00Z");
  model.recordings().loadRecordings();
  waitForList(model.recordings());
  ASSERT_EQ(model.recordings().rows().size(), 1u);
  // r1 is named twice and counted once: the expected summary is that of a single duration, with
  // the unknown ID adding nothing.
  EXPECT_EQ(model.recordings().retranscribeSummary(QStringList{"r1", "unknown", "r1"}),
            qtText(model.recordings().retranscribeSummary(
                std::vector<std::uint64_t>{model.recordings().rows()[0].durationMs})));
}

// A pass can finish steps quickly, and loading the list for each would be wasteful. The first step
// starts a wait, and steps that finish during it share the one reload at its end.
TEST_F(RecordingsModelTest, ThePassReloadsTheShownListOnceForStepsThatFinishDuringTheWait) {
  auto model = startedModel();
  model.recordings().setRecordingsVisible(true);
  QSignalSpy reloads(&model.recordings(), &RecordingsModel::recordingsReloadDue);
  SlotJob job(*model.session().coordinator(), JobKind::sync);

  // With a recording in hand: nothing to show yet.
  job.report(PassProgress(JobPhase::transcribing, "r1", 0, 3));
  for (int done = 1; done <= 3; ++done) job.report(PassProgress(JobPhase::transcribing, done, 3));
  // The same step again schedules nothing.
  job.report(PassProgress(JobPhase::transcribing, 3, 3));
  // Waits until the last step has reached the model. The optional is tested first, because it is
  // empty until a step has been seen.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return model.recordings().reloadedFor() && model.recordings().reloadedFor()->done == 3; }, 5000));
  EXPECT_TRUE(model.recordings().reloadWaiting());
  EXPECT_EQ(reloads.size(), 0);

  ASSERT_TRUE(reloads.wait(2000));
  // Long enough for a second reload to show itself, had the three steps scheduled more than one.
  QTest::qWait(400);
  EXPECT_EQ(reloads.size(), 1);
  EXPECT_FALSE(model.recordings().reloadWaiting());
  // The step is remembered after the reload, so that a repeated report of 3 of 3 would not count
  // as new.
  EXPECT_EQ(model.recordings().reloadedFor()->done, 3);

  // The job's end clears the step seen, so that the next pass starts afresh.
  job.end();
  ASSERT_TRUE(
      QTest::qWaitFor([&] { return !model.session().running() && !model.recordings().reloadedFor(); }, 5000));
}

// Hiding the list during the wait withdraws the reload already scheduled, so nothing is loaded for
// a pane that no one sees.
TEST_F(RecordingsModelTest, APaneClosedDuringTheWaitLoadsNothing) {
  auto model = startedModel();
  model.recordings().setRecordingsVisible(true);
  QSignalSpy reloads(&model.recordings(), &RecordingsModel::recordingsReloadDue);
  SlotJob job(*model.session().coordinator(), JobKind::sync);
  job.report(PassProgress(JobPhase::downloading, 1, 2));
  // The reload must be pending before the list is hidden; otherwise the case would check a hidden
  // list and not a withdrawn reload.
  ASSERT_TRUE(QTest::qWaitFor([&] { return model.recordings().reloadWaiting(); }, 5000));
  model.recordings().setRecordingsVisible(false);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !model.recordings().reloadWaiting(); }, 2000));
  QTest::qWait(100);
  EXPECT_EQ(reloads.size(), 0);

  // A hidden list schedules nothing either.
  job.report(PassProgress(JobPhase::downloading, 2, 2));
  // Nothing signals that a report was ignored, so a fixed wait lets it arrive before the check.
  QTest::qWait(100);
  EXPECT_FALSE(model.recordings().reloadWaiting());
}

} // namespace
} // namespace velmora
