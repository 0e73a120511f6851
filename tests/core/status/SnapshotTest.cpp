/*
 * Loads whole status snapshots from a temporary home and checks what its tokens, keys, state,
 * archive and storage contribute, and which lines a broken source logs. The first tests load
 * without caches, and many compare the folder tree before and after, because loading must leave
 * the home as it was. The later ones keep a scan and caches between loads and use looksTaken to
 * count how often the recordings' files are examined again. Looks are reused while a watch vouches
 * for them, or when they began after the scan was asked for, so the order of scan, change and load
 * matters in each of those tests.
 */
#include "StatusTestSupport.h"

#include "core/archive/ArchiveScanCache.h"
#include "core/archive/RacyClean.h"
#include "core/bucket/BucketState.h"
#include "core/foundation/SerdeJSON.h"
#include "core/settings/StateStore.h"
#include "core/status/ArchiveLooksCache.h"
#include "core/status/Snapshot.h"
#include "core/status/StorageStateCache.h"
#include "support/FolderTree.h"
#include "support/LogCapture.h"
#include "support/QuietChange.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <thread>

namespace velmora {
namespace {

using namespace std::chrono_literals;
using test::at;

const Timestamp now = at("2025-06-10T12:00:00Z");

class SnapshotTest : public ::testing::Test {
protected:
  // Passes home.config as it stands at the call, so a test can change settings or files between
  // two loads and compare the results. The instant stays fixed, which keeps time out of such
  // comparisons.
  Snapshot load(const AppFacts& facts = {}) const {
    return Snapshot::load(home.config, now, facts, "Europe/Berlin");
  }

  // Loads and checks that nothing in the temporary home changed.
  Snapshot loadChangingNothing(const AppFacts& facts = {}) const {
    const auto before = test::folderTree(home.dir.path());
    auto snapshot = load(facts);
    EXPECT_EQ(test::folderTree(home.dir.path()), before);
    return snapshot;
  }

  test::StatusHome home;
  // Declared after home, so it is constructed once home is complete and destroyed before home is.
  // Reordering the two would change which lines the tests see.
  test::LogCapture log;
};

// A state that has seen a sync run, a quota pause and a stored balance.
AppState usedState() {
  AppState state;
  state.lastRun = RunSummary{now - 2h, now - 1h, {{"download", 2}}, {}, 0};
  state.transcription.paused = Pause::quota;
  state.transcription.pausedAt = now - 3h;
  state.transcription.balance = BalanceSnapshot{0.5, now - 3h};
  // This pause is for a key, the transcription's above is for a quota. rejectedKeys takes up the
  // first kind and leaves out the second.
  state.processing.paused = {{ModelProvider::anthropic, Pause::key}};
  return state;
}

TEST_F(SnapshotTest, AFreshInstallationIsNew) {
  const auto snapshot = loadChangingNothing();
  EXPECT_TRUE(snapshot.isNew());
  EXPECT_EQ(snapshot.session, SessionState::notConnected());
  EXPECT_EQ(snapshot.archive, ArchiveCounts());
  EXPECT_EQ(snapshot.lastRun, std::nullopt);
  EXPECT_EQ(snapshot.storage, std::nullopt);
  EXPECT_EQ(snapshot.modelKeys,
            (std::map<ModelProvider, KeyPresence>{{ModelProvider::elevenlabs, KeyPresence::missing},
                                                  {ModelProvider::anthropic, KeyPresence::missing},
                                                  {ModelProvider::openai, KeyPresence::missing},
                                                  {ModelProvider::openrouter, KeyPresence::missing}}));
  // The local provider needs no key. It has no entry in modelKeys, and asking for its key gives
  // missing, yet it is ready from the start.
  EXPECT_EQ(snapshot.readyProviders(), std::set<ModelProvider>{ModelProvider::local});
  EXPECT_TRUE(snapshot.modelReady(ModelProvider::local));
  EXPECT_EQ(snapshot.modelKey(ModelProvider::local), KeyPresence::missing);
  EXPECT_TRUE(snapshot.transcriptionEnabled);
  EXPECT_EQ(snapshot.speechModel, std::nullopt);
  EXPECT_EQ(snapshot.protectedLocation, std::nullopt);
  EXPECT_TRUE(snapshot.modelServersNotRunning.empty());
  EXPECT_FALSE(snapshot.speechModelLoadFailed);
  EXPECT_EQ(snapshot.takenAt, now);
  EXPECT_TRUE(log.lines().empty());

  // An empty archive folder is new too.
  std::filesystem::create_directories(home.paths().archive);
  EXPECT_TRUE(load().isNew());
}

// Each state of the home and what makes it not new, with the lines logged.
TEST_F(SnapshotTest, StatesThatAreNotNew) {
  struct Case {
    const char* name;
    std::function<void(test::StatusHome&)> arrange;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {"logged in",
       [](test::StatusHome& home) {
         home.saveTokens({"a", "r", "Bearer", (now - 1h).milliseconds()});
       },
       {}},
      {"corrupt token file",
       [](test::StatusHome& home) { home.writeSupportFile("tokens.json", "{ nope"); },
       {"token file unreadable"}},
      {"a broken folder", [](test::StatusHome& home) { home.addBrokenFolder(); }, {}},
      {"a recording",
       [](test::StatusHome& home) {
         home.addRecording(test::plaudRecording("one", now - 48h), {{"audio.ogg", "Oggs"}});
       },
       {}},
      {"an archive that cannot be listed",
       [](test::StatusHome& home) { test::writeFile(home.paths().archive, "not a folder"); },
       {"archive unreadable"}},
      {"storage on", [](test::StatusHome& home) { home.config.settings.storage.enabled = true; }, {}},
  };
  for (const auto& c : cases) {
    // Each case gets a home of its own, which hides the fixture's, so nothing one case arranged
    // carries over into the next.
    test::StatusHome home;
    c.arrange(home);
    // Created after the arrangement, so that the lines compared come from the load and not from
    // preparing the home.
    test::LogCapture lines;
    EXPECT_FALSE(Snapshot::load(home.config, now, {}, "UTC").isNew()) << c.name;
    std::vector<std::string> appLines;
    for (const auto& line : lines.lines()) {
      // Lines of other categories are passed over. Those of the app category must be errors and
      // must match the expected list exactly, so an extra line fails the case as much as an absent
      // one.
      if (line.category != LogCategory::app) continue;
      EXPECT_EQ(line.level, LogLevel::error) << c.name;
      appLines.push_back(line.message);
    }
    EXPECT_EQ(appLines, c.lines) << c.name;
  }
}

TEST_F(SnapshotTest, AnUnreadableArchiveLeavesTheOtherSourcesReported) {
  // A plain file at the archive's path makes listing it fail, which differs from an absent
  // archive: that one reads as empty and new.
  test::writeFile(home.paths().archive, "not a folder");
  home.config.settings.storage.enabled = true;
  home.config.settings.storage.endpoint = "https://s3.example.com";
  home.saveTokens({"a", "r", "Bearer", (now - 1h).milliseconds()});
  home.writeSupportFile("openai.key", "sk-test\n");
  const auto snapshot = loadChangingNothing();
  EXPECT_EQ(snapshot.archive, ArchiveCounts::unreadableArchive());
  EXPECT_TRUE(snapshot.session.isLoggedIn());
  EXPECT_EQ(snapshot.modelKey(ModelProvider::openai), KeyPresence::file);
  ASSERT_TRUE(snapshot.storage);
  EXPECT_EQ(snapshot.storage->host, "s3.example.com");
  // With no recordings to tally, the storage is still reported, with its host and nothing waiting,
  // instead of being left out.
  EXPECT_EQ(snapshot.storage->waiting, 0);
  EXPECT_EQ(log.messages(), std::vector<std::string>{"archive unreadable"});
}

TEST_F(SnapshotTest, KeyPresenceByProvider) {
  home.writeSupportFile("elevenlabs.key", "\x01\x02");
  home.writeSupportFile("anthropic.key", "sk-ant\n");
  home.writeSupportFile("openai.key", "not a key at all\n");
  // The environment's key takes precedence over the key file. The broken elevenlabs.key therefore
  // goes unmentioned in the log, while the broken openai.key gets its line.
  home.config.elevenLabsEnvKey = APIKey::parse("from-the-environment");
  const auto snapshot = loadChangingNothing();
  EXPECT_EQ(snapshot.modelKeys,
            (std::map<ModelProvider, KeyPresence>{{ModelProvider::elevenlabs, KeyPresence::environment},
                                                  {ModelProvider::anthropic, KeyPresence::file},
                                                  {ModelProvider::openai, KeyPresence::unreadable},
                                                  {ModelProvider::openrouter, KeyPresence::missing}}));
  EXPECT_FALSE(snapshot.modelReady(ModelProvider::openai));
  EXPECT_EQ(
      snapshot.readyProviders(),
      (std::set<ModelProvider>{ModelProvider::elevenlabs, ModelProvider::anthropic, ModelProvider::local}));
  EXPECT_EQ(log.messages(), std::vector<std::string>{"openai key file unreadable"});

  // Without the environment's key the broken file shows.
  home.config.elevenLabsEnvKey.reset();
  // The fixture's log already holds the line from the first load. A new capture starts empty, so
  // the list below is that of the second load.
  test::LogCapture lines;
  EXPECT_EQ(load().modelKey(ModelProvider::elevenlabs), KeyPresence::unreadable);
  EXPECT_EQ(lines.messages(),
            (std::vector<std::string>{"elevenlabs key file unreadable", "openai key file unreadable"}));
}

TEST_F(SnapshotTest, StateSettingsAndFactsOfAUsedInstallation) {
  home.saveState(usedState());
  home.config.settings.processing.cleanupModel = ModelChoice{ModelProvider::anthropic, "claude"};
  AppFacts facts;
  facts.notificationsAllowed = false;
  facts.loginItem = LoginItemState::requiresApproval;
  facts.capturePermissions.screen = PermissionState::denied;
  const auto snapshot = loadChangingNothing(facts);
  // usedState builds equal values on each call because now is fixed, so a fresh one can serve as
  // the expected value.
  EXPECT_EQ(snapshot.lastRun, LastRunInfo::of(*usedState().lastRun));
  EXPECT_EQ(snapshot.pause, Pause::quota);
  EXPECT_EQ(snapshot.pausedAt, now - 3h);
  EXPECT_EQ(snapshot.balance, (BalanceInfo{0.5, now - 3h}));
  EXPECT_EQ(snapshot.processingPaused,
            (std::map<ModelProvider, Pause>{{ModelProvider::anthropic, Pause::key}}));
  EXPECT_EQ(snapshot.cleanupModel, (ModelChoice{ModelProvider::anthropic, "claude"}));
  EXPECT_EQ(snapshot.summaryModel, std::nullopt);
  EXPECT_TRUE(snapshot.processingEnabled);
  EXPECT_EQ(snapshot.notificationsAllowed, false);
  EXPECT_EQ(snapshot.loginItem, LoginItemState::requiresApproval);
  EXPECT_EQ(snapshot.capturePermissions, facts.capturePermissions);
  EXPECT_TRUE(log.lines().empty());
}

TEST_F(SnapshotTest, AKeyIsRejectedWhileTheWorkThatUsesItIsPausedForIt) {
  auto state = usedState();
  EXPECT_EQ(load().rejectedKeys, std::set<ModelProvider>{});
  home.saveState(state);
  EXPECT_EQ(load().rejectedKeys, std::set<ModelProvider>{ModelProvider::anthropic})
      << "not for a quota pause";

  // The engine is still ElevenLabs here, so a key pause of the transcription adds that provider.
  // Anthropic comes from the refinement's own pauses and stays in the set through all the engine
  // changes below.
  state.transcription.paused = Pause::key;
  home.saveState(state);
  EXPECT_EQ(load().rejectedKeys,
            (std::set<ModelProvider>{ModelProvider::elevenlabs, ModelProvider::anthropic}));
  // The transcription's pause is the engine's; the local engine has no key.
  home.config.settings.transcription.engine = ModelProvider::openai;
  EXPECT_EQ(load().rejectedKeys, (std::set<ModelProvider>{ModelProvider::openai, ModelProvider::anthropic}));
  home.config.settings.transcription.engine = ModelProvider::local;
  EXPECT_EQ(load().rejectedKeys, std::set<ModelProvider>{ModelProvider::anthropic});
}

TEST_F(SnapshotTest, BalanceAndSpeechModelDependOnTheEngine) {
  home.saveState(usedState());
  AppFacts facts;
  Balance balance;
  balance.hours = 4.0;
  facts.liveBalance = LiveBalance{balance, now};
  // The live reading is from now and the stored one from three hours earlier, so the live one is
  // reported.
  EXPECT_TRUE(load(facts).balance->live);

  auto& transcription = home.config.settings.transcription;
  transcription.engine = ModelProvider::openai;
  // Both readings are still there, but with OpenAI as the engine no balance is reported. The
  // speech model appears now, and it is the local model although the engine is not the local one.
  auto snapshot = load(facts);
  EXPECT_EQ(snapshot.balance, std::nullopt);
  ASSERT_TRUE(snapshot.speechModel);
  EXPECT_EQ(snapshot.speechModel->modelID, transcription.localModel);

  transcription.engine = ModelProvider::local;
  EXPECT_TRUE(load().speechModel);
  transcription.enabled = false;
  snapshot = load();
  EXPECT_EQ(snapshot.speechModel, std::nullopt);
  EXPECT_FALSE(snapshot.transcriptionEnabled);
}

TEST_F(SnapshotTest, AnUnreadableStateFileReadsAsDefaultWithoutALineAndStaysInPlace) {
  home.writeSupportFile("state.json", "{ broken");
  // The comparison of the folder tree inside this call is what checks that the corrupt file is
  // neither moved nor rewritten. Unlike a corrupt token or key file, this one logs nothing.
  const auto snapshot = loadChangingNothing();
  EXPECT_EQ(snapshot.lastRun, std::nullopt);
  EXPECT_EQ(snapshot.pause, std::nullopt);
  EXPECT_TRUE(log.lines().empty());
}

TEST_F(SnapshotTest, ArchiveCountsFollowTheQueueAndTheSettings) {
  auto manifest = test::plaudRecording("done", now - 48h);
  manifest.transcript = test::transcriptOf(test::audioDigest);
  home.addRecording(manifest, {{"audio.ogg", "Oggs"}, {"transcript.md", "# T\n"}});
  home.addRecording(test::plaudRecording("new", now - 24h), {{"audio.ogg", "Oggs"}});
  // The queue is still empty, so "done" counts by its transcript. Once the saved state queues it,
  // it moves from the transcripts to the waiting ones and joins "new", which makes two.
  EXPECT_EQ(load().archive.transcripts, 1);

  AppState state;
  state.transcription.retranscribe = {"done"};
  home.saveState(state);
  const auto snapshot = load();
  EXPECT_EQ(snapshot.archive.recordings, 2);
  EXPECT_EQ(snapshot.archive.transcripts, 0);
  EXPECT_EQ(snapshot.archive.waiting, 2);
}

TEST_F(SnapshotTest, TheArchiveInAProtectedFolderIsNamed) {
  home.config.paths.archive = home.paths().userHome / "Documents/Velmora";
  // The test creates no folder at the new path: the location is recognized from the path in the
  // settings.
  EXPECT_EQ(load().protectedLocation, "Documents");
}

TEST_F(SnapshotTest, SnapshotsOfTheSameFilesAtOtherInstantsDiffer) {
  const auto first = Snapshot::load(home.config, now, {}, "UTC");
  EXPECT_EQ(Snapshot::load(home.config, now, {}, "UTC"), first);
  // The files and settings are the same, but a snapshot carries its instant as takenAt, so a
  // second's difference makes the two unequal.
  EXPECT_NE(Snapshot::load(home.config, now + 1s, {}, "UTC"), first);
}

// Snapshots of one kept scan, as the coordinator takes them after each job.
class KeptSnapshotTest : public SnapshotTest {
protected:
  // The scan counts as asked for at the moment of the call, which is later than any looks already
  // taken. Earlier looks can then be reused only if the watch vouches for them.
  Snapshot loadKept() {
    return Snapshot::load(home.config, now, {}, scanned, std::chrono::steady_clock::now(), states, looks);
  }
  // A scan of the archive as it is, of a generation of its own, after the
  // coordinator's scans looked at it: their watch covers its folders.
  void keepScan() {
    coordinatorScans.scanned(Archive(home.paths().archive, "UTC"));
    // The scan is made apart from coordinatorScans and gets the next generation number, by which
    // the looks can tell it from the scan before, even when the archive is the same.
    scanned = {std::make_shared<const ArchiveScan>(Archive(home.paths().archive, "UTC").scan()),
               scanned.generation + 1};
  }

  ArchiveScanCache coordinatorScans{ArchiveScanCache::Watching::on};
  ArchiveScanCache::Scanned scanned;
  StorageStateCache states;
  // Holds on to coordinatorScans, so it must stay declared after it: members are constructed in
  // this order and destroyed in reverse.
  ArchiveLooksCache looks{coordinatorScans};
};

TEST_F(KeptSnapshotTest, TheRecordingsFilesAreLookedAtAgainOnlyAfterAChange) {
  auto manifest = test::plaudRecording("done", now - 48h);
  manifest.transcript = test::transcriptOf(test::audioDigest);
  const auto folder = home.addRecording(manifest, {{"audio.ogg", "Oggs"}, {"transcript.md", "# T\n"}});
  keepScan();
  // The first look at a scan watches its folders.
  for (int snapshot = 0; snapshot < 4; ++snapshot) EXPECT_EQ(loadKept().archive.transcripts, 1);
  // Four loads, one look: the first load took it and the other three reused it.
  EXPECT_EQ(looks.looksTaken(), 1u);

  std::filesystem::remove(folder / "transcript.md");
  EXPECT_EQ(loadKept().archive.transcripts, 0);
  EXPECT_EQ(loadKept().archive.transcripts, 0);
  EXPECT_EQ(looks.looksTaken(), 2u);

  AppState state;
  state.transcription.retranscribe = {"done"};
  home.saveState(state);
  // Nothing in the archive changed this time. The queue is part of what the looks depend on, so
  // the newly saved state costs one look more.
  EXPECT_EQ(loadKept().archive.waiting, 1);
  EXPECT_EQ(looks.looksTaken(), 3u);

  // Another scan of the same archive is looked at anew.
  keepScan();
  EXPECT_EQ(loadKept().archive.waiting, 1);
  EXPECT_EQ(looks.looksTaken(), 4u);
  // Its folders are those watched already: the watch goes on vouching for
  // its looks, and sees a change after them.
  EXPECT_EQ(loadKept().archive.waiting, 1);
  EXPECT_EQ(looks.looksTaken(), 4u);
  test::writeFile(folder / "transcript.md", "# T\n");
  // The transcript is back, but the recording is still queued, so it goes on waiting. The counter
  // below is what shows that the change was noticed.
  EXPECT_EQ(loadKept().archive.waiting, 1);
  EXPECT_EQ(looks.looksTaken(), 5u);
}

// A scan with a folder the watch does not cover is watched anew: a change
// in that folder after its looks is seen.
TEST_F(KeptSnapshotTest, AScanWithAnotherFolderIsWatchedAnew) {
  const auto addTranscribed = [&](const std::string& id, std::chrono::hours age) {
    auto manifest = test::plaudRecording(id, now - age);
    manifest.transcript = test::transcriptOf(test::audioDigest);
    return home.addRecording(manifest, {{"audio.ogg", "Oggs"}, {"transcript.md", "# T\n"}});
  };
  addTranscribed("done", 48h);
  keepScan();
  EXPECT_EQ(loadKept().archive.transcripts, 1);
  const auto folder = addTranscribed("added", 24h);
  keepScan();
  // The first of these loads looks at the new scan and starts watching its folders, the second
  // reuses that look. With the one taken for the earlier scan, that makes two.
  for (int snapshot = 0; snapshot < 2; ++snapshot) EXPECT_EQ(loadKept().archive.transcripts, 2);
  EXPECT_EQ(looks.looksTaken(), 2u);

  // The file goes from the added folder, the one that the earlier watch did not cover. Had that
  // watch been kept as it was, the transcript would still be counted.
  std::filesystem::remove(folder / "transcript.md");
  EXPECT_EQ(loadKept().archive.transcripts, 1);
  EXPECT_EQ(looks.looksTaken(), 3u);
}

// The launch's first status, of the recovery's scan, takes the looks that
// the list took of that same scan since the recovery asked for it, also
// where no watch vouches for them (a folder of the scan went before it
// could be watched).
TEST_F(KeptSnapshotTest, AScanAskedForBeforeTheLooksBeganTakesThem) {
  auto manifest = test::plaudRecording("done", now - 48h);
  manifest.transcript = test::transcriptOf(test::audioDigest);
  home.addRecording(manifest, {{"audio.ogg", "Oggs"}, {"transcript.md", "# T\n"}});
  const auto gone = home.addRecording(test::plaudRecording("gone", now - 24h), {{"audio.ogg", "Oggs"}});
  // Taken before the scan and the looks. The load further down passes this instant, and looks that
  // began after it are fresh enough for that load.
  const auto asked = std::chrono::steady_clock::now();
  keepScan();
  // Must come after the scan and before the looks: the scan still lists this folder, but it can no
  // longer be watched, so no watch can vouch for the looks.
  std::filesystem::remove_all(gone);
  const auto state = StateStore(home.paths().state()).peek();
  // Takes the looks without building a snapshot, as the list does. They begin at the instant given
  // last, which is later than asked.
  Snapshot::archiveLooks(home.config, state, scanned, states, looks, std::chrono::steady_clock::now());
  EXPECT_EQ(Snapshot::load(home.config, now, {}, scanned, asked, states, looks).archive.transcripts, 1);
  EXPECT_EQ(looks.looksTaken(), 1u);
  // One asked for after them looks again.
  EXPECT_EQ(loadKept().archive.transcripts, 1);
  EXPECT_EQ(looks.looksTaken(), 2u);
}

// Once its scan was let go, the status of an archive left as it was is
// taken from the looks at its files without the scan; a change makes the
// scan again.
TEST_F(KeptSnapshotTest, AScanLetGoIsNotMadeAgainForTheStatusOfAnUnchangedArchive) {
  auto manifest = test::plaudRecording("done", now - 48h);
  manifest.transcript = test::transcriptOf(test::audioDigest);
  const auto folder = home.addRecording(manifest, {{"audio.ogg", "Oggs"}, {"transcript.md", "# T\n"}});
  test::letChangesSettle();
  const auto index = home.paths().appSupport / "scan-index";
  ArchiveScanCache scans(index, ArchiveScanCache::Watching::on);
  // Bound to the local scans and hiding the fixture's member of the same name, which belongs to
  // coordinatorScans. The lambda below likewise hides the fixture's load.
  ArchiveLooksCache looks(scans);
  const auto load = [&] { return Snapshot::load(home.config, now, {}, "UTC", scans, states, looks); };
  // The first look watches the folders.
  for (int snapshot = 0; snapshot < 2; ++snapshot) EXPECT_EQ(load().archive.transcripts, 1);
  ASSERT_FALSE(scans.releaseIfUnusedFor(0ms));
  // Without the index, a scan made again reads every manifest.
  std::filesystem::remove(index);
  // The baseline for what follows. Any scan made from here on must read the one manifest and raise
  // the counter, so an unchanged counter shows that the status came from the looks alone.
  const auto read = scans.manifestsRead();
  for (int snapshot = 0; snapshot < 2; ++snapshot) EXPECT_EQ(load().archive.transcripts, 1);
  EXPECT_EQ(scans.manifestsRead(), read);
  EXPECT_EQ(looks.looksTaken(), 1u);

  std::filesystem::remove(folder / "transcript.md");
  EXPECT_EQ(load().archive.transcripts, 0);
  EXPECT_EQ(looks.looksTaken(), 2u);
  // The removal made one new scan necessary, and with a single recording in the archive that is
  // one manifest read.
  EXPECT_EQ(scans.manifestsRead(), read + 1);
}

TEST_F(KeptSnapshotTest, AFileTheScanDoesNotLookAtIsTalliedAgainWhenItChanges) {
  auto& storage = home.config.settings.storage;
  storage.enabled = true;
  storage.endpoint = "https://s3.example.com/";
  storage.bucket = "archive";
  auto manifest = test::plaudRecording("kept", now - 48h);
  manifest.transcript = test::transcriptOf(test::audioDigest);
  const auto folder = home.addRecording(manifest, {{"audio.ogg", "Oggs"}, {"transcript.md", "# T\n"}});
  // The place comes from the storage settings, so they have to be set before this line for the
  // state to belong to the configured bucket.
  auto bucketState = BucketState::empty(home.config.storagePlace());
  for (const auto* name : {"audio.ogg", ".manifest.json", "transcript.md"}) {
    struct stat file {};
    ASSERT_EQ(::stat((folder / name).c_str(), &file), 0);
    // The entry must match the file's size and its modification time in whole milliseconds, or the
    // recording would not count as stored. Seconds and nanoseconds are combined and cut off: 5 s
    // and 123,456,789 ns give 5123.
    bucketState.recordings["kept"][name] = {"etag", test::audioDigest,
                                            static_cast<std::int64_t>(file.st_size),
                                            file.st_mtim.tv_sec * 1000 + file.st_mtim.tv_nsec / 1'000'000};
  }
  test::writeFile(home.paths().storageState(), SerdeJSON::encodePretty(bucketState));
  // Until then the storage state's stamp may hide a change, and it is read anew.
  std::this_thread::sleep_for(RacyClean::longestStep + 200ms);
  keepScan();
  // All three files match their entries, so the recording is stored. Three loads share one look.
  for (int snapshot = 0; snapshot < 3; ++snapshot) EXPECT_EQ(loadKept().storage->stored, 1);
  EXPECT_EQ(looks.looksTaken(), 1u);

  std::ofstream(folder / "transcript.md", std::ios::app) << "More.\n";
  const auto changed = loadKept();
  EXPECT_EQ(changed.storage->waiting, 1);
  // The file waits as a whole, not just the appended part: 4 bytes of "# T\n" and 6 of "More.\n"
  // make 10.
  EXPECT_EQ(changed.storage->bytesWaiting, 10u);
  EXPECT_EQ(looks.looksTaken(), 2u);

  // With the storage off, nothing is tallied against it.
  storage.enabled = false;
  // The files are unchanged since the last load, but the storage setting is part of what the looks
  // depend on, so switching it off takes a third look.
  EXPECT_EQ(loadKept().storage, std::nullopt);
  EXPECT_EQ(looks.looksTaken(), 3u);
}

} // namespace
} // namespace velmora
