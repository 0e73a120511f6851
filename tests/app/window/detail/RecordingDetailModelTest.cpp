/*
 * Drives the detail model of a composed app against recordings written into an archive on disk,
 * and checks what it shows, saves and refuses. Reads and edits answer later, so the tests run the
 * event loop until a signal or a callback arrives. Where a running job matters, a SlotJob occupies
 * the coordinator for the length of a block. What was saved is checked through the reloaded detail
 * or by loading the configuration again.
 */
#include "ComposedAppFixture.h"

#include "core/archive/Archive.h"
#include "core/status/StatusTestSupport.h"

#include <QTest>

namespace velmora {
namespace {

using test::SlotJob;
using namespace std::string_literals;

// Two turns of a numbered speaker around a library voice.
const std::string raw = test::ComposedAppTest::threeTurnsJson;

struct RecordingDetailModelTest : test::ComposedAppTest {
  test::ComposedApp model = startedModel();
  // Refers into the model, so it must stay declared after it: members are initialised in the order
  // of their declaration.
  RecordingDetailModel& detail = model.detail();

  // A recording in the archive, with a transcript unless told otherwise.
  std::filesystem::path addRecording(const std::string& id, const std::string& time,
                                     std::optional<std::string> transcript = raw) {
    auto manifest = test::plaudRecording(id, test::at(time));
    std::map<std::string, std::string> files{{"audio.ogg", "abcd"}};
    // The manifest entry and the file come together or not at all, so a recording without a
    // transcript is consistent on disk.
    if (transcript) {
      manifest.transcript = test::transcriptOf(test::audioDigest);
      files.emplace(".transcript.json", *transcript);
    }
    const auto& config = *model.session().config();
    return Archive(config.paths.archive, "UTC").createFolder(id, manifest.startAt, [&](const auto& staging) {
      for (const auto& [name, bytes] : files) test::writeFile(staging / name, bytes);
      Archive::writeManifest(manifest, staging);
    });
  }

  // The spies listen only from here on, so call this straight after openRecording, before the
  // event loop runs; a read that has already ended would go unnoticed until the timeout. A new
  // detail, an error or a closed recording each end the wait.
  void waitForRead() {
    QSignalSpy read(&detail, &RecordingDetailModel::detailChanged);
    QSignalSpy failed(&detail, &RecordingDetailModel::detailErrorChanged);
    QSignalSpy closed(&detail, &RecordingDetailModel::openRecordingIDChanged);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !read.empty() || !failed.empty() || !closed.empty(); }, 10000));
  }

  void reload() {
    bool done = false;
    detail.loadDetail([&] { done = true; });
    ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 10000));
  }

  // Needs a loaded detail, as the optional is dereferenced without a check.
  std::vector<std::string> labels() const {
    std::vector<std::string> all;
    for (const auto& turn : detail.detail()->turns) all.push_back(turn.label);
    return all;
  }

  // The outer optional says whether the callback came, the inner one holds its error. A null
  // result therefore means the name was saved, while a timeout gives "no answer" and cannot pass
  // for success.
  std::optional<std::string> named(const std::string& speaker, const std::string& name) {
    std::optional<std::optional<std::string>> answer;
    detail.nameLibrarySpeaker(speaker, name,
                              [&](const std::optional<std::string>& error) { answer = error; });
    EXPECT_TRUE(QTest::qWaitFor([&] { return answer.has_value(); }, 10000));
    return answer.value_or("no answer");
  }
};

TEST_F(RecordingDetailModelTest, OnlyTheRecordingOpenedLastIsShown) {
  addRecording("first", "2025-03-01T09:00:00Z");
  addRecording("second", "2025-03-02T09:00:00Z");
  std::vector<std::string> shown;
  QObject::connect(&detail, &RecordingDetailModel::detailChanged, [&] {
    if (detail.detail()) shown.push_back(detail.detail()->id);
  });

  // Both are opened without the event loop running in between, so the second overtakes the first.
  detail.openRecording("first"s);
  detail.openRecording("second"s);
  ASSERT_TRUE(QTest::qWaitFor([&] { return !shown.empty(); }, 10000));
  // Two reads of the same recording: the later one counts, the earlier is dropped.
  detail.loadDetail({});
  reload();
  // A dropped read sends no signal to wait for. The pause gives a late one the chance to add an
  // entry to the list, which must still hold a single "second" after the repeated reads.
  QTest::qWait(100);
  EXPECT_EQ(shown, std::vector<std::string>{"second"});
  EXPECT_EQ(detail.openRecordingID(), "second");
  EXPECT_EQ(labels(), (std::vector<std::string>{"Speaker 1", "voice_anna", "Speaker 1"}));
  EXPECT_EQ(detail.recording()->id(), "second");
  EXPECT_EQ(model.session().services().player().url(),
            QUrl::fromLocalFile(QString::fromStdString(detail.detail()->audio->string())));
}

TEST_F(RecordingDetailModelTest, ATranscriptThatCannotBeShownSaysWhyAndStopsThePlayer) {
  struct Case {
    std::optional<std::string> transcript;
    std::string error;
  };
  for (const auto& c : {Case{std::nullopt, "The recording has no transcript"},
                        Case{"{not json", "The transcript cannot be read"}}) {
    SCOPED_TRACE(c.error);
    // Both cases use the same id, so the archive is emptied before the next one is written.
    std::filesystem::remove_all(model.session().config()->paths.archive);
    addRecording("rec", "2025-03-01T09:00:00Z", c.transcript);
    detail.openRecording("rec"s);
    waitForRead();
    EXPECT_EQ(detail.detail(), std::nullopt);
    EXPECT_EQ(detail.detailError(), c.error);
    EXPECT_EQ(detail.openRecordingID(), "rec");
    EXPECT_TRUE(model.session().services().player().url().isEmpty());
  }
}

TEST_F(RecordingDetailModelTest, ARecordingGoneFromTheArchiveClosesTheDetailWithoutAnError) {
  const auto recording = addRecording("rec", "2025-03-01T09:00:00Z");
  detail.openRecording("rec"s);
  waitForRead();
  ASSERT_TRUE(detail.detail());

  // Moved out of the archive rather than removed: FUSE keeps a file the
  // player holds open, so its folder could not be removed there.
  std::filesystem::rename(recording, folder / "gone");
  // The callback must come even though there is nothing left to read; otherwise this would time
  // out.
  reload();
  EXPECT_EQ(detail.openRecordingID(), std::nullopt);
  EXPECT_EQ(detail.detail(), std::nullopt);
  EXPECT_EQ(detail.detailError(), std::nullopt);
  EXPECT_TRUE(model.session().services().player().url().isEmpty());
}

TEST_F(RecordingDetailModelTest, ClosingDropsTheReadInFlight) {
  addRecording("rec", "2025-03-01T09:00:00Z");
  detail.openRecording("rec"s);
  detail.closeDetail();
  // Nothing announces a read that was dropped, so a fixed wait lets it arrive if it still does.
  QTest::qWait(300);
  EXPECT_EQ(detail.openRecordingID(), std::nullopt);
  EXPECT_EQ(detail.detail(), std::nullopt);
}

TEST_F(RecordingDetailModelTest, AnEditIsSavedOnlyWhileNoJobRuns) {
  addRecording("rec", "2025-03-01T09:00:00Z");
  detail.openRecording("rec"s);
  waitForRead();
  int saved = 0;
  {
    SlotJob job(*model.session().coordinator(), JobKind::sync);
    ASSERT_TRUE(QTest::qWaitFor([&] { return model.session().running().has_value(); }, 5000));
    // Refused while the job holds the coordinator: its callback must not run, so the count reaches
    // 1 through the later edit alone.
    detail.edit(RecordingChange::title("Not now"), [&] { ++saved; });
  }
  ASSERT_TRUE(QTest::qWaitFor([&] { return !model.session().running(); }, 5000));

  // The field that asked closes on a detail that shows the new title, never
  // on the old one for the moment until the detail is read again.
  std::optional<std::string> shownWhenSaved;
  detail.edit(RecordingChange::title("Planning"), [&] {
    ++saved;
    shownWhenSaved = detail.detail()->title;
  });
  ASSERT_TRUE(QTest::qWaitFor([&] { return saved == 1; }, 10000));
  EXPECT_EQ(shownWhenSaved, "Planning");

  // An edit the coordinator refuses: nothing is called, the problem is the message.
  detail.openRecording("gone"s);
  detail.edit(RecordingChange::title("Lost"), [&] { ++saved; });
  ASSERT_TRUE(QTest::qWaitFor([&] { return model.session().message().has_value(); }, 10000));
  EXPECT_EQ(saved, 1);
}

// A read that a later one overtakes (a job's end reloads the detail while a
// caller waits for its own read) still tells its caller only once the
// detail shows what is on disk.
TEST_F(RecordingDetailModelTest, AWaitedReadEndsWithTheNewestDetailShown) {
  const auto folder = addRecording("rec", "2025-03-01T09:00:00Z");
  detail.openRecording("rec"s);
  waitForRead();
  // Which of the two reads ends first depends on timing, so the race is run twenty times, each
  // with a title of its own to tell a stale detail from the new one.
  for (int round = 0; round < 20; ++round) {
    const auto title = "Title " + std::to_string(round);
    auto manifest = Archive::readManifest(folder);
    manifest.title = TitleEntry{title, test::at("2025-03-02T09:00:00Z")};
    Archive::writeManifest(manifest, folder);
    std::optional<std::string> shown;
    bool done = false;
    detail.loadDetail([&] {
      // Recorded inside the callback, because the promise is about what is shown at that moment
      // and not some time later.
      shown = detail.detail() ? detail.detail()->title : std::nullopt;
      done = true;
    });
    // Overtakes the awaited read at once; the first callback must still come, with the title just
    // written.
    detail.loadDetail();
    ASSERT_TRUE(QTest::qWaitFor([&] { return done; }, 10000));
    ASSERT_EQ(shown, title) << "round " << round;
  }
}

TEST_F(RecordingDetailModelTest, ALibraryNameIsSavedAtOnceEvenWhileASyncRuns) {
  addRecording("rec", "2025-03-01T09:00:00Z");
  detail.openRecording("rec"s);
  waitForRead();
  {
    SlotJob job(*model.session().coordinator(), JobKind::sync);
    ASSERT_TRUE(QTest::qWaitFor([&] { return model.session().running().has_value(); }, 5000));
    // The spaces around the name are trimmed before it is stored, and the running job does not
    // hold the save back.
    EXPECT_EQ(named("voice_anna", "  Anna  "), std::nullopt);
    // Loaded from disk again, so this proves the name was written and not merely kept in memory.
    EXPECT_EQ(Config::load(folder.path(), environment()).settings.transcription.speakerNames,
              (std::map<std::string, std::string>{{"voice_anna", "Anna"}}));
    EXPECT_EQ(labels(), (std::vector<std::string>{"Speaker 1", "Anna", "Speaker 1"}));
  }
  // An empty name takes the speaker out of the library.
  EXPECT_EQ(named("voice_anna", ""), std::nullopt);
  EXPECT_TRUE(Config::load(folder.path(), environment()).settings.transcription.speakerNames.empty());
  // The follow-up of the transcripts written again may load the detail once more.
  const std::vector<std::string> unnamed{"Speaker 1", "voice_anna", "Speaker 1"};
  EXPECT_TRUE(QTest::qWaitFor([&] { return labels() == unnamed; }, 5000));
}

TEST_F(RecordingDetailModelTest, ASummaryNeedsASnapshotAModelAndNoJob) {
  // The start routine's first refresh took the snapshot.
  EXPECT_EQ(detail.summaryUnavailableReason(), "No summary model is chosen in Settings");
  EXPECT_FALSE(detail.canAskForSummary());

  auto settings = model.session().config()->settings;
  std::optional<std::optional<std::string>> answer;
  // Saving the settings unchanged must not make a summary available: the reason stays the missing
  // model.
  model.app().settings().saveSettings(settings, [&](const auto& error) { answer = error; });
  ASSERT_TRUE(QTest::qWaitFor([&] { return answer.has_value(); }, 10000));
  EXPECT_EQ(detail.summaryUnavailableReason(), "No summary model is chosen in Settings");
  EXPECT_FALSE(detail.canAskForSummary());

  settings.processing.summaryModel = ModelChoice{ModelProvider::local, "qwen"};
  // Without the reset the answer of the first save would satisfy the next wait at once.
  answer.reset();
  model.app().settings().saveSettings(settings, [&](const auto& error) { answer = error; });
  ASSERT_TRUE(QTest::qWaitFor([&] { return answer.has_value(); }, 10000));
  EXPECT_EQ(detail.summaryUnavailableReason(), std::nullopt);
  EXPECT_TRUE(detail.canAskForSummary());

  SlotJob job(*model.session().coordinator(), JobKind::sync);
  ASSERT_TRUE(QTest::qWaitFor([&] { return model.session().running().has_value(); }, 5000));
  // With a model chosen, the running job alone is what forbids the summary here.
  EXPECT_FALSE(detail.canAskForSummary());
}

} // namespace
} // namespace velmora
