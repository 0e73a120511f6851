/*
 * Checks how the application model starts, refuses and follows up its work: jobs, imports, loads
 * of the recordings list and balance reads. The work ends outside the calling code, so a test
 * makes its call and then runs the event loop, through a QSignalSpy or qWaitFor, until the model
 * has taken up the result. SlotJob holds the coordinator's single job slot to create the busy
 * state. Settings, recordings and replaced dependencies that the launch itself must see are put in
 * place before startedModel() or elevenLabsModel(). Where nothing should happen, a short fixed
 * wait gives a wrong late result time to appear.
 */
#include "AppModelFixture.h"

#include "app/menu/PanelFormat.h"
#include "app/model/QtValues.h"
#include "core/audio/ImportText.h"
#include "core/status/RecordingStateLabel.h"
#include "support/AudioTools.h"
#include "support/FakeElevenLabs.h"
#include "support/LogCapture.h"

#include <QAbstractItemModelTester>

#include <fcntl.h>
#include <sys/stat.h>

#include <atomic>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

namespace velmora {
namespace {

using namespace std::chrono_literals;

// Expected from the calls that explain a refusal when there is no coordinator.
const std::string settingsUnreadable = "The settings cannot be read";

struct AppModelJobsTest : test::AppModelTest {
  // Hands the key and address of the fake service to the model through its environment. Declare
  // the service before the model, so that it is destroyed after it and still answers while the
  // model lives.
  test::ComposedApp elevenLabsModel(const test::FakeElevenLabs& service) {
    return startedModel(
        {{"ELEVEN_LABS_API_KEY", service.key()}, {"VELMORA_ELEVENLABS_API_BASE", service.base()}});
  }

  // A short WAV file to import.
  std::filesystem::path audioFile(const std::string& name) const {
    const auto path = folder / name;
    // One second of sound: 16000 samples at 16000 a second in one channel.
    test::writeFloatWav(path, 16000, 1, std::vector<float>(16000, 0.1f));
    return path;
  }

  // Waits for the import to be followed up.
  static void import(AppModel& model, const std::vector<std::filesystem::path>& files) {
    // wait() succeeds only on a signal sent while it waits, so importFollowedUp has to come
    // through the event loop, not from within importAudio().
    QSignalSpy followed(&model, &AppModel::importFollowedUp);
    model.importAudio(files);
    ASSERT_TRUE(followed.wait(20000));
  }

  // Waits for a load of the list to end.
  static void waitForList(AppModel& model) {
    // Returns at once if no load is under way, so call loadRecordings() first. A quiet load does
    // not set this flag and cannot be awaited here.
    ASSERT_TRUE(QTest::qWaitFor([&] { return !model.recordingsLoading(); }, 10000));
  }
};

TEST_F(AppModelJobsTest, WithoutACoordinatorNothingStartsAndTheRefusalsSaySo) {
  std::filesystem::create_directories(home());
  // Broken JSON makes the settings unreadable, which leaves the model without a coordinator.
  test::writeFile(home() / "settings.json", "{ not json");
  int choices = 0;
  adjustDependencies = [&](AppComposition::Dependencies& dependencies) {
    dependencies.chooseAudio = [&](const AppModel::AudioChoice&) {
      ++choices;
      return std::vector<std::filesystem::path>{};
    };
  };
  auto model = startedModel();
  ASSERT_EQ(model->coordinator(), nullptr);

  struct Case {
    std::string name;
    std::function<void()> call;
    std::optional<std::string> message;
  };
  // Sync and login do nothing and keep the old message, while transcribing again and deleting
  // replace it with the reason.
  const std::vector<Case> cases{
      {"sync", [&] { model->syncNow(); }, "earlier"},
      {"log in", [&] { model->logIn(); }, "earlier"},
      {"transcribe again", [&] { model->retranscribe({"r1"}); }, settingsUnreadable},
      {"delete", [&] { model->deleteRecordings({"r1"}); }, settingsUnreadable},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Set anew for each case, so that a message left by the case before cannot pass for this one's
    // result.
    model->setMessage("earlier");
    c.call();
    EXPECT_EQ(model->message(), c.message);
  }
  // The refusal comes before the file chooser is opened, hence the count of 0.
  EXPECT_FALSE(model->chooseAudioToImport());
  EXPECT_EQ(choices, 0);
  model->loadRecordings();
  model->refreshBalance();
  EXPECT_FALSE(model->recordingsLoading());
  EXPECT_FALSE(model->balanceRefreshing());
  // Gives a load started by mistake time to finish before its timestamp is looked for.
  QTest::qWait(100);
  EXPECT_EQ(model->recordingsLoadedAt(), std::nullopt);
}

TEST_F(AppModelJobsTest, EmptyListsChangeNothingAndABusyCoordinatorRefusesAJob) {
  auto model = startedModel();
  QSignalSpy followed(model.get(), &AppModel::reportFollowedUp);
  model->setMessage("earlier");
  model->retranscribe({});
  model->unqueue({});
  model->deleteRecordings({});
  // The explicit type selects the overload for URLs, as importAudio() also takes a vector of
  // paths.
  model->importAudio(QList<QUrl>{});
  QTest::qWait(200);
  EXPECT_EQ(followed.size(), 0);
  EXPECT_EQ(model->message(), "earlier");

  // The sync goes to the coordinator, which refuses it while a job runs.
  test::SlotJob job(*model->coordinator(), JobKind::transcription);
  // Attached after "earlier" was set, so it counts only what the sync does: one change when
  // syncNow() clears the message and one when the report brings the refusal.
  QSignalSpy messages(model.get(), &AppModel::messageChanged);
  model->syncNow();
  EXPECT_EQ(model->message(), std::nullopt);
  ASSERT_TRUE(followed.wait(10000));
  EXPECT_EQ(model->message(), "Another job is running");
  EXPECT_EQ(messages.size(), 2);
}

TEST_F(AppModelJobsTest, DeletingWaitsForTheRunningJob) {
  auto model = startedModel();
  EXPECT_EQ(model->busyExplanation("delete"), QString());
  test::SlotJob job(*model->coordinator(), JobKind::sync);
  // The model learns of the running job through the event loop; deleting before that would not yet
  // meet the refusal.
  ASSERT_TRUE(QTest::qWaitFor([&] { return model->running() == JobKind::sync; }, 5000));
  QSignalSpy followed(model.get(), &AppModel::reportFollowedUp);
  // The model refuses this itself, so the message is there as soon as the call returns and no
  // report follows. The sync above differs: its refusal comes back as a report.
  model->deleteRecordings({"r1"});
  ASSERT_TRUE(model->message().has_value());
  EXPECT_TRUE(model->message()->starts_with("A sync is running")) << *model->message();
  EXPECT_TRUE(model->message()->ends_with(". You can delete when it ends.")) << *model->message();
  // Explains a disabled button with the same words as the refusal; with no job running the text
  // was empty.
  EXPECT_EQ(model->busyExplanation("delete"), qtOptionalText(model->message()));
  QTest::qWait(200);
  EXPECT_EQ(followed.size(), 0);
}

TEST_F(AppModelJobsTest, TranscribingAgainIsRefusedWithTheFirstReasonThatApplies) {
  test::FakeElevenLabs service;
  struct Case {
    std::string name;
    std::function<void(TranscriptionSettings&)> settings;
    bool key;
    bool jobRuns;
    std::string reason;
  };
  // Several cases have more than one obstacle, to fix the order of the reasons. With the local
  // engine, no key and a job running, the missing speech model is named; with no key and the
  // speaker library off, the key is. The running job is named only when nothing else stands in the
  // way.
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
    // Declared after the model, so the job is destroyed first and its coordinator still exists
    // then.
    std::optional<test::SlotJob> job;
    if (c.jobRuns) {
      job.emplace(*model->coordinator(), JobKind::sync);
      ASSERT_TRUE(QTest::qWaitFor([&] { return model->running().has_value(); }, 5000));
    }
    // The reason is offered ahead of the call as a property, and the call itself must refuse with
    // the same words.
    EXPECT_EQ(model->property("retranscribeUnavailableReason").toString(), qtText(c.reason));
    model->retranscribe({"r1"});
    EXPECT_EQ(model->message(), c.reason);
  }
}

TEST_F(AppModelJobsTest, OnlyTheLatestLoadOfTheListKeepsItsRows) {
  // Shared with the clock's lambda, which keeps it alive, and atomic so that readings from several
  // threads each get their own second. No two readings are equal, so one load's time can be told
  // from another's.
  auto counter = std::make_shared<std::atomic<std::int64_t>>(0);
  adjustDependencies = [&](AppComposition::Dependencies& dependencies) {
    // Each reading of the time is a second later than the last.
    dependencies.clock =
        WallClock([counter] { return Timestamp::fromParts(1'750'000'000 + (*counter)++, 0); });
  };
  auto model = startedModel();
  // Checks the model's signals and indexes at each change of the list and aborts the test on a
  // breach.
  QAbstractItemModelTester tester(model->recordingList(),
                                  QAbstractItemModelTester::FailureReportingMode::Fatal);
  addTranscribed(*model->config(), "r1", "2025-03-01T09:00:00Z");
  model->loadRecordings();
  waitForList(*model);
  ASSERT_EQ(model->recordings().size(), 1u);

  QSignalSpy loadedAt(model.get(), &AppModel::recordingsLoadedAtChanged);
  QSignalSpy loading(model.get(), &AppModel::recordingsLoadingChanged);
  // This load starts before r2 is written and the next one after it, so the two overlap and only
  // the second is sure to find both recordings.
  model->loadRecordings();
  addTranscribed(*model->config(), "r2", "2025-03-02T09:00:00Z");
  model->loadRecordings();
  EXPECT_TRUE(model->recordingsLoading());
  // Two changes cover both loads: on with the first, off when the latest ends. The overtaken load
  // must not switch the flag off early.
  ASSERT_TRUE(QTest::qWaitFor([&] { return loading.size() == 2; }, 10000));
  // Lets a late result of the first load arrive; the single change of recordingsLoadedAt then
  // shows that it was dropped.
  QTest::qWait(200);
  EXPECT_EQ(loadedAt.size(), 1);
  ASSERT_EQ(model->recordings().size(), 2u);
  EXPECT_EQ(model->recordings()[0].id, "r2");
  auto* list = model->recordingList();
  EXPECT_EQ(list->data(list->index(0), RecordingListModel::IdRole).toString(), "r2");
  EXPECT_EQ(list->data(list->index(1), RecordingListModel::StateRole).toString(), "none");

  // A quiet load never shows the loading state.
  loading.clear();
  // The loading flag stays off here, so the end of the load is awaited through recordingsLoadedAt.
  model->loadRecordings(true);
  ASSERT_TRUE(loadedAt.wait(10000));
  EXPECT_EQ(loading.size(), 0);
}

TEST_F(AppModelJobsTest, AnArchiveThatCannotBeReadGivesAnEmptyListMarkedUnreadable) {
  test::LogCapture log;
  auto model = startedModel();
  const auto archive = model->config()->paths.archive;
  addTranscribed(*model->config(), "r1", "2025-03-01T09:00:00Z");
  model->loadRecordings();
  waitForList(*model);
  ASSERT_EQ(model->recordings().size(), 1u);

  const auto aside = folder / "aside";
  std::filesystem::rename(archive, aside);
  // An ordinary file takes the archive's place, so the path exists but cannot be read as a folder,
  // which is not the same as an archive that is missing.
  test::writeFile(archive, "not a folder");
  model->loadRecordings();
  waitForList(*model);
  EXPECT_TRUE(model->recordingsUnreadable());
  EXPECT_TRUE(model->recordings().empty());
  EXPECT_EQ(model->recordingList()->rowCount(), 0);
  EXPECT_TRUE(log.has("archive unreadable for the recordings list"));

  // The file has to go first, because a folder cannot be renamed onto an ordinary file.
  std::filesystem::remove(archive);
  std::filesystem::rename(aside, archive);
  // A later load that succeeds must lift the unreadable mark and bring the rows back.
  model->loadRecordings();
  waitForList(*model);
  EXPECT_FALSE(model->recordingsUnreadable());
  EXPECT_EQ(model->recordings().size(), 1u);
}

// The launch's recovery and status share one reading of the archive; the
// list opened on an unchanged archive reads no manifest, and after changes
// on disk it shows them, reading only what changed.
TEST_F(AppModelJobsTest, TheArchiveIsReadOnceAtLaunchAndTheListFollowsItsChanges) {
  const auto config = Config::load(folder.path(), environment());
  // The second character of the ID becomes the day: r1 is dated 2025-03-01 and r3 2025-03-03,
  // which sets the order expected below.
  for (const auto* id : {"r1", "r2", "r3"})
    addTranscribed(config, id, std::string("2025-03-0") + id[1] + "T09:00:00Z");
  // Written long before the launch, as an archive is: the scan index keeps
  // each recording, and the launch's scan, let go, is made again from it.
  std::this_thread::sleep_for(ArchiveScanCache::settleTime + 200ms);
  adjustDependencies = [](AppComposition::Dependencies& dependencies) {
    dependencies.makeRecorder = [](SyncCoordinator* coordinator, AppRecorder::Notify) {
      auto made = std::make_unique<test::FakeRecorder>();
      // Sends the fake recorder's recovery through the coordinator, so the launch needs the
      // archive for the recovery as well as for the status.
      made->recovery = [coordinator] { coordinator->recoverRecordings(); };
      return made;
    };
  };
  auto model = startedModel();
  auto& scans = model->coordinator()->archiveScans();
  // Three recordings and three manifests read: the recovery and the status did not each read them.
  EXPECT_EQ(scans.manifestsRead(), 3u);
  EXPECT_EQ(model->snapshot()->archive.recordings, 3);
  const auto ids = [&] {
    std::vector<std::string> shown;
    for (const auto& row : model->recordings()) shown.push_back(row.id);
    return shown;
  };

  model->setRecordingsVisible(true);
  model->loadRecordings();
  waitForList(*model);
  EXPECT_EQ(ids(), (std::vector<std::string>{"r3", "r2", "r1"}));
  EXPECT_EQ(scans.manifestsRead(), 3u);

  // Another machine's pull, a user's hands: a recording added, one deleted,
  // one folder renamed, one manifest rewritten with the same size and time.
  const auto archive = config.paths.archive;
  // Scans with an Archive of its own, so these lookups do not add to the count in scans. An ID
  // that is not in the archive makes at() throw.
  const auto folderOf = [&](const std::string& id) {
    return Archive(archive, "UTC").scan().recordings.at(id).dir;
  };
  addTranscribed(config, "r4", "2025-03-04T09:00:00Z");
  std::filesystem::remove_all(folderOf("r2"));
  const auto r3 = folderOf("r3");
  std::filesystem::rename(r3, r3.parent_path() / "renamed by hand");
  const auto manifestFile = folderOf("r1") / Manifest::fileName;
  // Keeps the size and times from before the rewrite, to be restored and compared below.
  struct stat before {};
  ASSERT_EQ(::stat(manifestFile.c_str(), &before), 0);
  auto manifest = Archive::readManifest(manifestFile.parent_path());
  manifest.durationMs = 70000;
  test::writeFile(manifestFile, manifest.encoded());
  // Puts the access and modification times back. The file's status change time cannot be set this
  // way, so it still tells the rewritten manifest from the old one.
  const timespec times[2] = {before.st_atim, before.st_mtim};
  ASSERT_EQ(::utimensat(AT_FDCWD, manifestFile.c_str(), times, 0), 0);
  // Guards the setup: if the new duration altered the length of the encoded manifest, the size
  // alone would give the change away.
  ASSERT_EQ(std::filesystem::file_size(manifestFile), static_cast<std::uintmax_t>(before.st_size));

  model->loadRecordings();
  waitForList(*model);
  EXPECT_EQ(ids(), (std::vector<std::string>{"r4", "r3", "r1"}));
  EXPECT_EQ(model->recordings().back().durationMs, 70000u);
  // Three more than before: r4 is new, r3 lies under another path and r1 was rewritten. The
  // removal of r2 needs no read.
  EXPECT_EQ(scans.manifestsRead(), 6u);
  QSignalSpy snapshot(model.get(), &AppModel::snapshotChanged);
  // The status is computed again from what the list's load has already read, so the count stays at
  // 6.
  model->refresh();
  ASSERT_TRUE(snapshot.wait(5000));
  EXPECT_EQ(model->snapshot()->archive.recordings, 3);
  EXPECT_EQ(scans.manifestsRead(), 6u);
}

TEST_F(AppModelJobsTest, AnImportTellsItsOutcomeInItsNoteAndReloadsOnlyAShownList) {
  // Records what the chooser is asked for, while picked decides its answer. Both are captured by
  // reference and can change between calls.
  std::vector<AppModel::AudioChoice> choices;
  std::vector<std::filesystem::path> picked;
  adjustDependencies = [&](AppComposition::Dependencies& dependencies) {
    dependencies.chooseAudio = [&](const AppModel::AudioChoice& choice) {
      choices.push_back(choice);
      return picked;
    };
  };
  auto model = startedModel();
  model->setMessage("earlier");
  QSignalSpy loading(model.get(), &AppModel::recordingsLoadingChanged);

  // Nothing picked: nothing imported.
  EXPECT_FALSE(model->chooseAudioToImport());
  ASSERT_EQ(choices.size(), 1u);
  EXPECT_TRUE(std::is_sorted(choices[0].extensions.begin(), choices[0].extensions.end()));
  EXPECT_NE(std::find(choices[0].extensions.begin(), choices[0].extensions.end(), "wav"),
            choices[0].extensions.end());
  EXPECT_EQ(choices[0].prompt, ImportText::panelPrompt);
  EXPECT_EQ(choices[0].message, ImportText::panelMessage);
  EXPECT_EQ(model->importNote(), std::nullopt);

  picked = {audioFile("one.wav")};
  QSignalSpy followed(model.get(), &AppModel::importFollowedUp);
  EXPECT_TRUE(model->chooseAudioToImport());
  ASSERT_TRUE(followed.wait(20000));
  ASSERT_TRUE(model->importNote().has_value());
  EXPECT_NE(model->importNote()->find("imported"), std::string::npos) << *model->importNote();
  // The list has not been marked visible yet, so the finished import does not load it.
  EXPECT_EQ(loading.size(), 0);
  // An import is no job of the slot: the message stays.
  EXPECT_EQ(model->message(), "earlier");

  // A missing file is told in the note; a shown list is loaded again.
  model->setRecordingsVisible(true);
  import(*model, {folder / "missing.wav"});
  // The expected note is built from the result of the same import made directly on the
  // coordinator, which fails on the missing file in the same way.
  EXPECT_EQ(model->importNote(),
            ImportText::result(model->coordinator()->importRecordings({folder / "missing.wav"})));
  // One reload makes two changes, loading on and then off.
  EXPECT_EQ(loading.size(), 2);

  // Once the user moved on to another pane, or the window that showed it
  // closed, the note has been seen.
  model->setPane(MainPane::overview);
  EXPECT_TRUE(model->importNote().has_value()) << "the same pane";
  model->setPane(MainPane::recordings);
  EXPECT_EQ(model->importNote(), std::nullopt);
  import(*model, {folder / "missing.wav"});
  model->mainWindowClosed();
  EXPECT_EQ(model->importNote(), std::nullopt);
}

TEST_F(AppModelJobsTest, AnImportedFileIsListedAtOnceAsWaitingForItsTranscript) {
  // No speech key: nothing transcribes it.
  auto model = startedModel();
  model->setRecordingsVisible(true);
  // Long enough to be kept.
  const auto file = folder / "new.wav";
  // Three seconds at 16000 samples a second.
  test::writeFloatWav(file, 16000, 1, std::vector<float>(3 * 16000, 0.1f));
  import(*model, {file});
  // The import is followed up by now, but the reload it caused may still be running.
  waitForList(*model);

  ASSERT_EQ(model->recordings().size(), 1u);
  const auto& row = model->recordings()[0];
  EXPECT_EQ(row.state, RecordingRow::State::waiting);
  EXPECT_EQ(row.transcribedAt, std::nullopt);
  // The title is the file's name without its extension.
  EXPECT_EQ(row.title, "new");
  EXPECT_EQ(RecordingStateLabel(row, std::nullopt, Timestamp(), "UTC").text, "Waiting for transcription");
}

TEST_F(AppModelJobsTest, AnImportedFileIsTranscribedAtOnceAndItsReportFollowedUpLikeAJob) {
  test::FakeElevenLabs service;
  const auto file = folder / "talk.mp3";
  // Makes a real MP3 file, a tone of three seconds, since its bytes are compared with what is
  // uploaded.
  test::ffmpeg({"-f", "lavfi", "-i", "sine=frequency=220:duration=3", file.string()});
  // The service expects the bytes of the file exactly as they were imported, so an MP3 must reach
  // it without being encoded again.
  service.expectUpload(
      {test::readFile(file), "audio.mp3", "audio/mpeg", test::FakeElevenLabs::defaultFields()});
  service.setTranscript(transcriptJson);
  auto model = elevenLabsModel(service);
  model->setRecordingsVisible(true);
  model->setMessage("earlier");
  std::vector<JobReport> followedUp;
  QObject::connect(model.get(), &AppModel::reportFollowedUp,
                   [&](const JobReport& report) { followedUp.push_back(report); });

  import(*model, {file});
  // No call asks for the transcription; the import alone has to set it off.
  ASSERT_TRUE(QTest::qWaitFor([&] { return !followedUp.empty(); }, 20000));

  // The origin has to be the user, although the job was started by the import and not by a command
  // to transcribe.
  EXPECT_EQ(followedUp[0],
            JobReport::bare(JobKind::transcription, JobOrigin::user, Outcome::success, std::nullopt));
  EXPECT_EQ(service.requests("POST", "/v1/speech-to-text").size(), 1u);
  // Taken up as a job of the user's: no message for a success, the status
  // and the shown list read again, and the new transcript in it.
  EXPECT_EQ(model->message(), "earlier");
  ASSERT_EQ(model->recordings().size(), 1u);
  // One speaker and nothing waiting show that both the list and the status were read again after
  // the transcript was stored.
  EXPECT_EQ(model->recordings()[0].speakers, 1);
  EXPECT_EQ(model->snapshot()->archive.waiting, 0);
}

TEST_F(AppModelJobsTest, CancelAndStopReachTheJobWhileEveryWorkerWaits) {
  auto model = startedModel();
  std::promise<JobReport> ended;
  // perform() returns only when the job ends, so it gets a thread of its own and leaves this one
  // to run the event loop.
  auto job = std::async(std::launch::async, [&] {
    return JobSlotProbe::perform(*model->coordinator(), JobKind::sync, JobOrigin::user,
                                 [](const Config&, const JobDependencies&, JobOrigin origin,
                                    const JobControl&, std::stop_token cancelled) {
                                   std::mutex mutex;
                                   std::condition_variable_any never;
                                   std::unique_lock lock(mutex);
                                   // The predicate is never true, so only a stop request on the
                                   // token ends the wait. The body ignores its JobControl, which
                                   // means that stopping alone leaves it running and only a cancel
                                   // finishes it.
                                   never.wait(lock, cancelled, [] { return false; });
                                   return JobReport::bare(JobKind::sync, origin, Outcome::failure,
                                                          JobProblem::cancelled());
                                 });
  });
  ASSERT_TRUE(QTest::qWaitFor([&] { return model->running() == JobKind::sync; }, 5000));
  // Long calls hold every worker: a login waiting for the browser, model
  // lists from a server that does not answer.
  std::promise<void> release;
  // A shared future can be copied into the blocking call and waited on by several workers at once;
  // one set_value() then frees them together.
  const auto held = release.get_future().share();
  model.session().occupyWorkers([held] { held.wait(); });

  // The stop must be registered although no worker is free, and the cancel after it must get
  // through in the same situation.
  model->stopJob(JobKind::sync);
  ASSERT_TRUE(QTest::qWaitFor([&] { return model->stopPending(); }, 5000));
  model->cancelJob(JobKind::sync);
  // The workers are still held here. A cancel that needed one of them would not arrive, and the
  // wait would run out after five seconds.
  ASSERT_EQ(job.wait_for(5s), std::future_status::ready) << "the cancel waited behind the workers";
  EXPECT_EQ(job.get().problem, JobProblem::cancelled());
  release.set_value();
}

TEST_F(AppModelJobsTest, TheBalanceIsReadOnceAtATime) {
  test::FakeElevenLabs service;
  auto model = elevenLabsModel(service);
  // The start read it once already.
  ASSERT_TRUE(model->liveBalance().has_value());
  // Counts the requests for the balance by their path, as the service also records other requests.
  const auto reads = [&] {
    std::size_t count = 0;
    for (const auto& request : service.requests())
      if (request.path.find("subscription") != std::string::npos) ++count;
    return count;
  };
  // The read made at the start is already included, so only the difference from this number
  // matters.
  const auto before = reads();
  QSignalSpy refreshing(model.get(), &AppModel::balanceRefreshingChanged);
  int done = 0;
  model->refreshBalance([&] { ++done; });
  EXPECT_TRUE(model->balanceRefreshing());
  // Called while the first read runs, this joins it: both callbacks are run, but only one more
  // request reaches the service.
  model->refreshBalance([&] { ++done; });
  ASSERT_TRUE(QTest::qWaitFor([&] { return done == 2 && !model->balanceRefreshing(); }, 10000));
  EXPECT_EQ(reads(), before + 1);
  // Refreshing goes on once and off once for the two calls.
  EXPECT_EQ(refreshing.size(), 2);
  EXPECT_FALSE(model->property("liveBalance").toMap().isEmpty());
}

TEST_F(AppModelJobsTest, TheMainWindowOpensOnceTheActionExists) {
  // A new user is shown the overview.
  auto model = startedModel();
  // The start has asked for the main window, but there is no action to open it yet, so the request
  // is kept.
  EXPECT_TRUE(model->openMainPending());
  EXPECT_EQ(model->pane(), MainPane::overview);

  QSignalSpy pane(model.get(), &AppModel::paneChanged);
  model->openMain("recordings");
  // Without a pane, or with an unknown name, the current pane stays. That is why three calls give
  // a single change.
  model->openMain();
  model->openMain("no such pane");
  EXPECT_EQ(model->pane(), MainPane::recordings);
  EXPECT_EQ(pane.size(), 1);

  std::vector<std::string> opened;
  // Installing the action carries out the request that waited for it.
  model->setOpenWindowAction([&](const std::string& window) { opened.push_back(window); });
  // The request from the start and the three calls above are merged into one opening.
  EXPECT_EQ(opened, std::vector<std::string>{"main"});
  EXPECT_FALSE(model->openMainPending());
  // With the action installed, a call opens the window straight away.
  model->openMain(MainPane::settings);
  EXPECT_EQ(opened, (std::vector<std::string>{"main", "main"}));
  EXPECT_EQ(model->property("pane").toString(), "settings");
  model->setProperty("pane", "diagnostics");
  EXPECT_EQ(model->pane(), MainPane::diagnostics);
}

TEST_F(AppModelJobsTest, TheSummaryOfTranscribingAgainFollowsTheEngine) {
  // The expected texts use the formatting functions of the panel, so the test does not fix how a
  // number is written.
  const auto hours = [](double value) { return PanelFormat::hours(value).toStdString(); };
  const auto number = [](std::uint64_t value) { return PanelFormat::number(value).toStdString(); };
  struct Case {
    std::string name;
    std::function<void(TranscriptionSettings&)> settings;
    std::vector<std::uint64_t> durationsMs;
    std::string summary;
  };
  // On this machine 90 minutes of sound are put at 6 minutes of work, a fifteenth. For ElevenLabs,
  // two recordings of 30 minutes make 1.0 hours and 1002 credits, and key terms raise that by
  // about a fifth to 1202; the case at the default rate therefore clears them. OpenAI gets no
  // estimate.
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
    // Written before the start, so that the new model begins with the settings of this case.
    writeSettings(settings);
    auto model = startedModel();
    EXPECT_EQ(model->retranscribeSummary(c.durationsMs), c.summary);
  }

  // By recording: the durations of the rows listed, unknown IDs left out.
  auto model = startedModel();
  addTranscribed(*model->config(), "r1", "2025-03-01T09:00:00Z");
  model->loadRecordings();
  waitForList(*model);
  ASSERT_EQ(model->recordings().size(), 1u);
  // r1 is given twice but counted once: the expected summary holds a single duration.
  EXPECT_EQ(
      model->retranscribeSummary(QStringList{"r1", "unknown", "r1"}),
      qtText(model->retranscribeSummary(std::vector<std::uint64_t>{model->recordings()[0].durationMs})));
}

TEST_F(AppModelJobsTest, ARecordingAStopAndARenderingWhileBusy) {
  test::LogCapture log;
  auto model = startedModel();
  model.app().panel().startRecording("no such mode");
  model.app().panel().startRecording("screen");
  // Only the screen recording is listed, so the unknown mode was ignored and did not fall back to
  // another one.
  EXPECT_EQ(recorder->starts, std::vector<RecordingMode>{RecordingMode::screen});
  EXPECT_EQ(model->property("iconState").toString(), "recording");
  // Ends the recording, so that the icon can turn to busy for the job that follows.
  recorder->setActive(false);

  test::SlotJob job(*model->coordinator(), JobKind::sync);
  QSignalSpy icon(model.get(), &AppModel::iconStateChanged);
  ASSERT_TRUE(QTest::qWaitFor([&] { return model->running().has_value(); }, 5000));
  EXPECT_EQ(model->property("iconState").toString(), "busy");
  EXPECT_EQ(model->property("running").toString(), "sync");
  model->stopJob("sync");
  // The stop is only noted: SlotJob keeps the slot until end(), so the slot is still busy for the
  // rendering below.
  ASSERT_TRUE(QTest::qWaitFor([&] { return model->property("stopPending").toBool(); }, 5000));

  // The speaker names are saved; the busy slot leaves the rendering to the next sync.
  model->setMessage(std::nullopt);
  model->renderTranscripts();
  // The log line is the only trace to wait for, since the postponed rendering must not put up a
  // message.
  ASSERT_TRUE(QTest::qWaitFor(
      [&] { return log.has("speaker names saved; the next sync renders the transcripts"); }, 5000));
  EXPECT_EQ(model->message(), std::nullopt);

  job.end();
  ASSERT_TRUE(QTest::qWaitFor([&] { return !model->running(); }, 5000));
  // The icon changes twice, to busy when the job is seen and back when it has ended.
  EXPECT_EQ(icon.size(), 2);
}

} // namespace
} // namespace velmora

namespace velmora {
namespace {

TEST_F(AppModelJobsTest, TheViewsReadTheFieldsByTheirNames) {
  auto model = startedModel();
  const auto* meta = model->metaObject();
  for (const char* name : {"running", "progress", "importProgress", "passProgress", "isImporting",
                           "stopPending", "iconState", "nickname", "message", "retranscribeNote",
                           "retranscribeUnavailableReason", "importNote", "liveBalance", "balanceRefreshing",
                           "pane", "recordingsLoading", "recordingsLoadedAt", "recordingsUnreadable"}) {
    SCOPED_TRACE(name);
    // A name that is not a property gives -1. Views look properties up by name at run time, so a
    // renamed one would otherwise not be noticed when building.
    const auto index = meta->indexOfProperty(name);
    ASSERT_GE(index, 0);
    // Without a notify signal a QML binding would read the value once and not follow its changes.
    EXPECT_TRUE(meta->property(index).hasNotifySignal());
  }
  // The lists are changed in place, never replaced.
  EXPECT_EQ(model->property("recordings").value<QAbstractListModel*>(), model->recordingList());
  EXPECT_EQ(model->property("warnings").value<QAbstractListModel*>(), model->warningList());

  // A view clears the message by writing an empty text.
  model->setMessage("shown");
  QSignalSpy message(model.get(), &AppModel::messageChanged);
  model->setProperty("message", QString());
  // The empty text has to become no message at all, not a message that is empty.
  EXPECT_EQ(model->message(), std::nullopt);
  EXPECT_EQ(message.size(), 1);

  // The progress texts as the views show them.
  test::SlotJob job(*model->coordinator(), JobKind::sync);
  job.report(PassProgress(JobPhase::transcribing, 1, 4));
  // The running job can be seen before its report arrives, so the wait is for the step as well.
  ASSERT_TRUE(QTest::qWaitFor([&] { return model->progress() && model->progress()->step; }, 5000));
  const auto text = ProgressText::of(*model->progress());
  const auto shown = model->property("progress").toMap();
  EXPECT_EQ(shown.value("headline").toString(), qtText(text.headline));
  EXPECT_EQ(shown.value("detail").toString(), qtOptionalText(text.detail));
  // A missing fraction is passed to the views as -1, since the map holds a plain number.
  EXPECT_EQ(shown.value("fraction").toDouble(), text.fraction.value_or(-1));
  // For a sync that reports a pass, both properties have to carry the same map.
  EXPECT_EQ(model->property("passProgress").toMap(), shown);
}

} // namespace
} // namespace velmora
