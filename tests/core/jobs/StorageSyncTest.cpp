// Two computers sharing one storage folder of the real S3 gateway, each
// syncing through its coordinator's sync job.
#include "core/archive/Archive.h"
#include "core/bucket/BucketInbox.h"
#include "core/bucket/BucketPass.h"
#include "core/bucket/BucketStateStore.h"
#include "core/bucket/BucketTombstone.h"
#include "core/foundation/Digest.h"
#include "core/http/TransportError.h"
#include "core/plaud/TokenStore.h"
#include "core/settings/StateStore.h"

#include "../bucket/BucketTestSupport.h"
#include "../s3/S3TestSupport.h"
#include "JobsTestSupport.h"
#include "StorageConfig.h"
#include "support/LosingTransport.h"
#include "support/TrashHome.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace velmora {
namespace {

using test::at;
using test::readFile;
using test::writeFile;

[[maybe_unused]] const bool trashHome = test::TrashHome::registered();

// The storage as seen through a network that goes down: it answers until
// `answered` uploads or downloads of recording files went through, then
// every later request fails as an unreachable server does.
class FailingNetwork : public Transport {
public:
  explicit FailingNetwork(int answered) : answered_(answered) {}

  HTTPResponse send(const HTTPRequest& request, std::stop_token stop) override {
    pass(request);
    return real_->send(request, stop);
  }
  HTTPResponse download(const HTTPRequest& request, const std::filesystem::path& destination,
                        const Progress& progress, std::stop_token stop) override {
    pass(request);
    return real_->download(request, destination, progress, stop);
  }
  HTTPResponse download(const HTTPRequest& request, const std::filesystem::path& destination,
                        std::stop_token stop) override {
    return download(request, destination, Progress(), stop);
  }

private:
  void pass(const HTTPRequest& request) {
    std::lock_guard lock(mutex_);
    if (answered_ <= 0) throw TransportError(URLErrorCode::cannotConnectToHost);
    const bool recordingFile = request.url.find("/recordings/") != std::string::npos &&
                               request.url.find('?') == std::string::npos &&
                               (request.method == "PUT" || request.method == "GET");
    if (recordingFile) --answered_;
  }

  std::mutex mutex_;
  int answered_;
  std::shared_ptr<Transport> real_ = CurlTransport::storage();
};

// One computer: its own application-support folder, archive and Trash.
struct Computer {
  Computer(const test::S3Server& server, const std::string& prefix) {
    test::useStorage(config, server, prefix);
    deps.bucket = CurlTransport::storage();
    deps.trash = Trash([this](const std::filesystem::path& item) {
      std::filesystem::create_directories(trashFolder);
      // A second copy of one name is kept beside the first, as the Trash does.
      auto kept = trashFolder / item.filename();
      for (int copy = 2; std::filesystem::exists(kept); ++copy)
        kept = trashFolder / (item.filename().string() + " " + std::to_string(copy));
      std::filesystem::rename(item, kept);
    });
  }

  JobReport sync() { return SyncCoordinator(config, deps).sync(SyncScope::changed, JobOrigin::user); }
  Archive archive() const { return Archive(config.paths.archive, "UTC"); }
  std::map<std::string, LocalRecording> recordings() const { return archive().scan().recordings; }

  // A finished recording with audio and a transcript, as made here.
  void record(const std::string& id) {
    auto manifest = test::withTranscript(test::audioManifest(id, at("2025-03-01T10:00:00Z")));
    archive().createFolder(id, manifest.startAt, [&](const std::filesystem::path& folder) {
      writeFile(folder / "audio.ogg", "OggS audio of " + id);
      manifest.audio->bytes = readFile(folder / "audio.ogg").size();
      manifest.audio->sha256 = Digest::sha256HexOfFile(folder / "audio.ogg");
      writeFile(folder / "transcript.md", "# words of " + id + "\n");
      Archive::writeManifest(manifest, folder);
    });
  }

  // The user deleted recordings here: into the Trash, remembered as deleted,
  // and waiting for their tombstones.
  void deleteHere(const std::vector<std::string>& ids, Timestamp when) {
    const auto known = recordings();
    for (const auto& id : ids) deps.trash.move(known.at(id).dir);
    StateStore(config.paths.state()).update([&](AppState& state) {
      for (const auto& id : ids) state.deleted[id] = when;
    });
    BucketPass::recordDeletions(ids, when, config);
  }

  // Moves go to the user's Trash, shared with the other computer, as on a desktop.
  void useTheSystemTrash() {
    deps.trash = Trash::system();
    systemTrash = true;
  }

  // The user put a recording deleted here back from the Trash, where it was.
  void putBack(const std::filesystem::path& dir) {
    if (systemTrash)
      test::TrashHome::putBack(dir);
    else
      std::filesystem::rename(trashFolder / dir.filename(), dir);
  }

  // Signed in to the Plaud account that `plaud` serves.
  void signIn(const test::FakePlaudService& plaud) {
    const auto cloud = test::jobConfig(dir, &plaud);
    config.apiBase = cloud.apiBase;
    config.authURL = cloud.authURL;
    config.clientID = cloud.clientID;
    const auto now = WallClock::system().now().seconds() * 1000;
    TokenStore(config.paths.tokens()).save(TokenSet{"access-1", "refresh-1", "bearer", now});
  }

  // Replaces a file of a recording made or brought in here.
  void edit(const std::string& id, const std::string& name, const std::string& content) {
    writeFile(recordings().at(id).dir / name, content);
  }

  std::vector<std::string> trashed() const {
    std::vector<std::string> names;
    if (systemTrash)
      for (const auto& original : test::TrashHome::originalsWithin(config.paths.archive))
        names.push_back(original.filename().string());
    else if (std::filesystem::exists(trashFolder))
      for (const auto& entry : std::filesystem::directory_iterator(trashFolder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  test::TempDir dir;
  Config config = test::jobConfig(dir);
  JobDependencies deps = test::jobDependencies();
  std::filesystem::path trashFolder = dir / "Trash";
  bool systemTrash = false;
};

// Every file of a folder by name with its bytes.
std::map<std::string, std::string> contentOf(const std::filesystem::path& folder) {
  std::map<std::string, std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    if (entry.is_regular_file()) files[entry.path().filename().string()] = readFile(entry.path());
  return files;
}

class StorageSyncTest : public test::S3ServerTest {
protected:
  void SetUp() override {
    useServer(test::S3Server::gateway(), "no S3 gateway started");
    if (!server_) return;
    a = std::make_unique<Computer>(*server_, prefix_);
    b = std::make_unique<Computer>(*server_, prefix_);
  }

  std::optional<RunSummary> lastRun(const Computer& computer) const {
    return StateStore(computer.config.paths.state()).load().lastRun;
  }

  // Both computers hold rec-1; A deleted it, synced, and the user put it
  // back there before B saw the tombstone. A's withdrawal reached the
  // storage, but its answer was lost: the tombstone is gone, and A's record
  // of it stays.
  void putBackWithTheWithdrawalsAnswerLost() {
    a->record("rec-1");
    a->sync();
    b->sync();
    const auto dir = a->recordings().at("rec-1").dir;
    a->deleteHere({"rec-1"}, at("2025-05-02T08:30:00Z"));
    ASSERT_EQ(a->sync().outcome, Outcome::success);
    a->putBack(dir);
    a->deps.bucket =
        std::make_shared<test::LosingTransport>(CurlTransport::storage(), [](const HTTPRequest& request) {
          return request.method == "DELETE" && request.url.find("/deleted/") != std::string::npos;
        });
    a->sync();
    a->deps.bucket = CurlTransport::storage();
    ASSERT_FALSE(server_->client().head(prefix_ + "deleted/rec-1.json"));
  }

  // The Plaud cloud lists "rec-1" with its audio, for the account both computers sign in to.
  static void servePlaudRecording(test::FakePlaudService& plaud) {
    test::FakePlaudService::Recording cloud{"rec-1"};
    cloud.startAt = "2024-05-01T10:00:00Z";
    cloud.presignedURL = plaud.audioLink("rec-1.mp3");
    plaud.setRecordings({cloud});
    plaud.setAudio("rec-1.mp3", {std::string(4096, 'a'), {}});
    plaud.startSession("access-1", "refresh-1");
  }

  // A Plaud recording "rec-1" that both computers are signed in to see,
  // downloaded by A and taken from the storage by B.
  void syncAPlaudRecordingToBoth(test::FakePlaudService& plaud) {
    servePlaudRecording(plaud);
    a->signIn(plaud);
    b->signIn(plaud);
    EXPECT_EQ(a->sync().outcome, Outcome::success);
    ASSERT_EQ(plaudDownloads(plaud), 1u);
    EXPECT_EQ(b->sync().outcome, Outcome::success);
    ASSERT_TRUE(b->recordings().contains("rec-1"));
    ASSERT_EQ(plaudDownloads(plaud), 1u) << "B takes the recording from the storage";
  }

  static std::size_t plaudDownloads(const test::FakePlaudService& plaud) {
    return plaud.requests("GET", "/audio/rec-1.mp3").size();
  }

  // B's user puts "rec-1" back from the Trash to `dir`: A's tombstone is
  // withdrawn, and the recording stays on B and comes back on A.
  void putBackOnBStaysAndComesBackOnA(const std::filesystem::path& dir) {
    b->putBack(dir);
    EXPECT_EQ(b->sync().outcome, Outcome::success);
    EXPECT_TRUE(b->recordings().contains("rec-1"));
    EXPECT_TRUE(b->trashed().empty());
    EXPECT_FALSE(server_->client().head(prefix_ + "deleted/rec-1.json"));
    EXPECT_EQ(a->sync().outcome, Outcome::success);
    EXPECT_TRUE(a->recordings().contains("rec-1"));
  }

  // B syncs and moves "rec-1" to the Trash for A's deletion, but is stopped
  // just after the move (a throwing Trash leaves what a kill leaves).
  void syncBStoppedJustAfterTheMoveToTheTrash() {
    const auto trash = b->deps.trash;
    b->deps.trash = Trash([&](const std::filesystem::path& item) {
      trash.move(item);
      throw std::runtime_error("stopped after the move");
    });
    b->sync();
    b->deps.trash = trash;
    ASSERT_FALSE(b->recordings().contains("rec-1"));
  }

  // The user deletes recordings here as the application asks for it.
  static JobReport deleteThroughTheApp(Computer& computer, const std::vector<std::string>& ids) {
    return SyncCoordinator(computer.config, computer.deps).deleteRecordings(ids);
  }

  // B's storage state and application state as yesterday's build wrote them
  // after moving "rec-1" to the Trash for A's tombstone: the move is
  // remembered, but not the manifest it was made with, nor the tombstone's
  // ETag, nor the deletion in the application state.
  void rewriteAsYesterdaysBuild(const Computer& computer) {
    const auto path = computer.config.paths.storageState();
    auto state = nlohmann::json::parse(readFile(path));
    ASSERT_EQ(state["trashed_for_tombstones"], nlohmann::json::array({"rec-1"}));
    for (const auto* member : {"trashed_first_synced", "tombstone_etags", "moving_to_trash"})
      state.erase(member);
    writeFile(path, state.dump(2));
    StateStore(computer.config.paths.state()).update([](AppState& app) { app.deleted.erase("rec-1"); });
  }

  // The storage state as yesterday's build left it after deletions made
  // while the copy was off: it recorded nothing for them.
  static void rewriteAsYesterdaysDeletionsWhileOff(const Computer& computer) {
    const auto path = computer.config.paths.storageState();
    auto state = nlohmann::json::parse(readFile(path));
    ASSERT_FALSE(state["pending_tombstones"].empty());
    state["pending_tombstones"] = nlohmann::json::object();
    writeFile(path, state.dump(2));
    std::filesystem::remove(path.parent_path() / "storage-state.tombstones.json");
  }

  // A Plaud recording "rec-1" that A downloaded, synced and deleted; B,
  // signed in only since, downloaded it from Plaud after that deletion and
  // moved it to the Trash for A's tombstone, as yesterday's build recorded
  // such a move.
  void trashOnBWhatItDownloadedAfterTheDeletion(test::FakePlaudService& plaud) {
    servePlaudRecording(plaud);
    a->signIn(plaud);
    ASSERT_EQ(a->sync().outcome, Outcome::success);
    ASSERT_EQ(deleteThroughTheApp(*a, {"rec-1"}).outcome, Outcome::success);
    ASSERT_EQ(a->sync().outcome, Outcome::success);
    b->useTheSystemTrash();
    b->signIn(plaud);
    ASSERT_EQ(b->sync().outcome, Outcome::success);
    ASSERT_EQ(plaudDownloads(plaud), 2u) << "B downloads it from Plaud after A's deletion";
    ASSERT_LT(BucketTombstone::decode(storedTombstone())->deletedAt,
              b->recordings().at("rec-1").manifest.firstSyncedAt);
    ASSERT_EQ(b->sync().outcome, Outcome::success);
    ASSERT_EQ(b->trashed().size(), 1u);
    ASSERT_NO_FATAL_FAILURE(rewriteAsYesterdaysBuild(*b));
  }

  // Two more syncs of each, and A's deletion of "rec-1" stands on both.
  void theDeletionOfOneStandsOnBoth() {
    for (int round = 0; round < 2; ++round) {
      EXPECT_EQ(b->sync().outcome, Outcome::success);
      EXPECT_EQ(a->sync().outcome, Outcome::success);
    }
    EXPECT_TRUE(server_->client().head(prefix_ + "deleted/rec-1.json"));
    EXPECT_FALSE(a->recordings().contains("rec-1"));
    EXPECT_FALSE(b->recordings().contains("rec-1"));
  }

  // The bytes of the tombstone of "rec-1" in the storage.
  std::string storedTombstone() {
    server_->client().get(prefix_ + "deleted/rec-1.json", files_ / "tombstone.json");
    return readFile(files_ / "tombstone.json");
  }

  // "rec-1", made on A and synced to B, deleted on A and its tombstone
  // stored; `dir` is where it was on A.
  void deleteOnAWhatBothHave(std::filesystem::path& dir) {
    a->record("rec-1");
    ASSERT_EQ(a->sync().outcome, Outcome::success);
    ASSERT_EQ(b->sync().outcome, Outcome::success);
    dir = a->recordings().at("rec-1").dir;
    a->deleteHere({"rec-1"}, at("2025-05-02T08:30:00Z"));
    ASSERT_EQ(a->sync().outcome, Outcome::success);
  }

  std::unique_ptr<Computer> a;
  std::unique_ptr<Computer> b;
  test::LogCapture log;
};

TEST_F(StorageSyncTest, ARecordingMadeOnOneComputerArrivesByteForByteAndItsDeletionFollows) {
  a->record("rec-1");
  a->record("rec-2");
  EXPECT_EQ(a->sync().outcome, Outcome::success);
  EXPECT_EQ(lastRun(*a)->counts.at("uploaded"), 6);
  EXPECT_TRUE(StateStore(a->config.paths.state()).load().storage.lastSuccessAt);

  EXPECT_EQ(b->sync().outcome, Outcome::success);
  ASSERT_EQ(b->recordings().size(), 2u);
  for (const auto& [id, recording] : a->recordings())
    EXPECT_EQ(contentOf(b->recordings().at(id).dir), contentOf(recording.dir)) << id;
  EXPECT_EQ(lastRun(*b)->counts.at("downloaded"), 6);

  a->deleteHere({"rec-1"}, at("2025-05-02T08:30:00Z"));
  EXPECT_EQ(a->sync().outcome, Outcome::success);
  EXPECT_TRUE(log.has(
      "Storage push: 0 uploaded, 0 downloaded, 0 conflicts, 0 failed, 0 waiting, 1 deletions written"));
  EXPECT_EQ(b->sync().outcome, Outcome::success);
  EXPECT_EQ(b->recordings().size(), 1u);
  EXPECT_EQ(b->trashed().size(), 1u);
  EXPECT_TRUE(StateStore(b->config.paths.state()).load().deleted.contains("rec-1"));
  // Nothing comes back at the next syncs of either.
  EXPECT_EQ(b->sync().outcome, Outcome::success);
  EXPECT_EQ(a->sync().outcome, Outcome::success);
  EXPECT_EQ(a->recordings().size(), 1u);
  EXPECT_EQ(b->recordings().size(), 1u);
}

TEST_F(StorageSyncTest, ManyDeletionsAtOnceAreHeldBackWithAWarning) {
  std::vector<std::string> ids;
  for (int index = 1; index <= 8; ++index) {
    ids.push_back("rec-" + std::to_string(index));
    a->record(ids.back());
  }
  a->sync();
  b->sync();
  ASSERT_EQ(b->recordings().size(), 8u);

  a->deleteHere({ids.begin(), ids.begin() + 6}, at("2025-05-02T08:30:00Z"));
  a->sync();
  b->sync();
  EXPECT_EQ(b->recordings().size(), 8u);
  EXPECT_TRUE(b->trashed().empty());
  EXPECT_TRUE(log.has("6 recordings were deleted in the storage at once; none moved to the Trash"));
  EXPECT_EQ(lastRun(*b)->counts.at("storage_held_back"), 6);
}

TEST_F(StorageSyncTest, AnInboxFileOfARecordingDeletedHereIsDeletedNotImported) {
  a->record("rec-1");
  a->sync();
  // A file dropped in the inbox whose recording this computer deleted before
  // its tombstone was out: the inbox import must not undo the deletion.
  const auto key = prefix_ + "inbox/talk.ogg";
  writeFile(files_ / "talk.ogg", "OggS dropped");
  auto client = server_->client();
  const auto etag = client.put(key, files_ / "talk.ogg", "audio/ogg", S3WriteCondition::none()).etag;
  const auto id = BucketInbox::id("inbox/talk.ogg", etag);
  StateStore(a->config.paths.state()).update([&](AppState& state) {
    state.deleted[id] = at("2025-05-02T08:30:00Z");
  });
  BucketPass::recordDeletions({id}, at("2025-05-02T08:30:00Z"), a->config);

  a->sync();
  EXPECT_FALSE(a->recordings().contains(id));
  // Its tombstone went out, and the file with it: nothing is left to warn about.
  EXPECT_TRUE(client.head(prefix_ + "deleted/" + id + ".json"));
  EXPECT_FALSE(client.head(key));
  const auto state = BucketStateStore(a->config.paths.storageState()).load(a->config.storagePlace());
  EXPECT_TRUE(state.inbox.empty());
  EXPECT_EQ(state.inboxFiles, 0);
}

TEST_F(StorageSyncTest, OfTwoEditsOfOneFileTheOneThatReachedTheStorageLaterIsKeptInTheTrash) {
  a->record("rec-1");
  a->sync();
  b->sync();
  a->edit("rec-1", "transcript.md", "# edited on A\n");
  b->edit("rec-1", "transcript.md", "# edited on B, at greater length\n");

  EXPECT_EQ(a->sync().outcome, Outcome::success);
  EXPECT_EQ(b->sync().outcome, Outcome::success);
  EXPECT_EQ(lastRun(*b)->counts.at("storage_conflicts"), 1);
  EXPECT_EQ(readFile(b->recordings().at("rec-1").dir / "transcript.md"), "# edited on A\n");
  ASSERT_EQ(b->trashed(), std::vector<std::string>{"transcript.md"});
  EXPECT_EQ(readFile(b->trashFolder / "transcript.md"), "# edited on B, at greater length\n");

  // Both now hold the same files, and nothing more moves.
  EXPECT_EQ(a->sync().outcome, Outcome::success);
  EXPECT_EQ(contentOf(a->recordings().at("rec-1").dir), contentOf(b->recordings().at("rec-1").dir));
  EXPECT_EQ(lastRun(*a)->counts.at("downloaded"), 0);
  EXPECT_TRUE(a->trashed().empty());
}

// A storage state with one record of the wrong type costs that record only:
// the edits made here all travel, none goes to the Trash, and the sync
// that repaired the file says so, with a notification in the background,
// rather than report a plain success.
TEST_F(StorageSyncTest, ADamagedStateFileTrashesNoEditMadeHereAndTheSyncSaysSo) {
  a->record("rec-1");
  a->record("rec-2");
  a->sync();
  b->sync();
  a->edit("rec-1", "transcript.md", "# edited on A, at greater length\n");
  a->edit("rec-2", "transcript.md", "# edited on A too\n");
  const auto path = a->config.paths.storageState();
  auto text = readFile(path);
  const auto size = text.find("\"size\": ", text.find("\"transcript.md\"", text.find("\"rec-1\": {")));
  writeFile(path, text.replace(size, 8, "\"size\": \"x\", \"was\": "));

  const auto repaired = SyncCoordinator(a->config, a->deps).sync(SyncScope::changed, JobOrigin::background);
  EXPECT_EQ(repaired.outcome, Outcome::transcriptionIncomplete);
  EXPECT_EQ(repaired.notifications, std::vector<NotificationKind>{NotificationKind::storageStateRepaired()});
  EXPECT_EQ(lastRun(*a)->counts.at("storage_state_repaired"), 1);
  EXPECT_NE(lastRun(*a)->error.value_or("").find("the storage state file was damaged and has been repaired"),
            std::string::npos);
  EXPECT_EQ(a->sync().outcome, Outcome::success);
  EXPECT_FALSE(lastRun(*a)->counts.contains("storage_state_repaired"));

  b->sync();
  EXPECT_EQ(readFile(b->recordings().at("rec-1").dir / "transcript.md"),
            "# edited on A, at greater length\n");
  EXPECT_EQ(readFile(b->recordings().at("rec-2").dir / "transcript.md"), "# edited on A too\n");
  EXPECT_EQ(readFile(a->recordings().at("rec-1").dir / "transcript.md"),
            "# edited on A, at greater length\n");
  // Only the storage's older version of the file whose record was lost.
  ASSERT_EQ(a->trashed().size(), 1u);
  EXPECT_EQ(readFile(a->trashFolder / a->trashed().front()), "# words of rec-1\n");
}

TEST_F(StorageSyncTest, AStorageThatStopsAnsweringMidSyncLosesNothingAndTheNextSyncCompletes) {
  a->record("rec-1");
  a->record("rec-2");
  const auto made = a->recordings();
  a->deps.bucket = std::make_shared<FailingNetwork>(2);
  EXPECT_NE(a->sync().outcome, Outcome::success);
  for (const auto& [id, recording] : made)
    EXPECT_EQ(contentOf(a->recordings().at(id).dir), contentOf(recording.dir)) << id;
  EXPECT_TRUE(a->trashed().empty());

  a->deps.bucket = CurlTransport::storage();
  EXPECT_EQ(a->sync().outcome, Outcome::success);

  // B loses the storage in the middle of its download: no half recording
  // stays behind, and the next sync brings both.
  b->deps.bucket = std::make_shared<FailingNetwork>(4);
  EXPECT_NE(b->sync().outcome, Outcome::success);
  for (const auto& [id, recording] : b->recordings())
    EXPECT_EQ(contentOf(recording.dir), contentOf(a->recordings().at(id).dir)) << id;
  b->deps.bucket = CurlTransport::storage();
  EXPECT_EQ(b->sync().outcome, Outcome::success);
  ASSERT_EQ(b->recordings().size(), 2u);
  for (const auto& [id, recording] : a->recordings())
    EXPECT_EQ(contentOf(b->recordings().at(id).dir), contentOf(recording.dir)) << id;
  EXPECT_TRUE(b->trashed().empty());
}

TEST_F(StorageSyncTest, ARecordingDeletedElsewhereIsNotDownloadedFromPlaudAgainInTheSameSync) {
  test::FakePlaudService plaud;
  ASSERT_NO_FATAL_FAILURE(syncAPlaudRecordingToBoth(plaud));
  a->deleteHere({"rec-1"}, at("2025-05-02T08:30:00Z"));
  a->sync();
  EXPECT_EQ(b->sync().outcome, Outcome::success);
  EXPECT_FALSE(b->recordings().contains("rec-1"));
  EXPECT_EQ(b->trashed().size(), 1u);
  EXPECT_EQ(plaudDownloads(plaud), 1u);
  EXPECT_TRUE(StateStore(b->config.paths.state()).load().deleted.contains("rec-1"));
}

// The Plaud cloud still lists the recording, so the other computer keeps
// its deletion in mind; once the deletion is withdrawn, it must not keep
// that computer from taking the recording back.
TEST_F(StorageSyncTest, APlaudRecordingPutBackWhereItWasDeletedComesBackElsewhere) {
  test::FakePlaudService plaud;
  ASSERT_NO_FATAL_FAILURE(syncAPlaudRecordingToBoth(plaud));
  const auto dir = a->recordings().at("rec-1").dir;
  a->deleteHere({"rec-1"}, at("2025-05-02T08:30:00Z"));
  ASSERT_EQ(a->sync().outcome, Outcome::success);
  ASSERT_EQ(b->sync().outcome, Outcome::success);
  ASSERT_FALSE(b->recordings().contains("rec-1"));

  a->putBack(dir);
  ASSERT_EQ(a->sync().outcome, Outcome::success);
  ASSERT_EQ(b->sync().outcome, Outcome::success);
  ASSERT_TRUE(b->recordings().contains("rec-1"));
  EXPECT_EQ(contentOf(b->recordings().at("rec-1").dir), contentOf(a->recordings().at("rec-1").dir));
  EXPECT_EQ(plaudDownloads(plaud), 1u) << "B takes it from the storage";
  // And both keep it at their next syncs.
  EXPECT_EQ(b->sync().outcome, Outcome::success);
  EXPECT_EQ(a->sync().outcome, Outcome::success);
  EXPECT_TRUE(a->recordings().contains("rec-1"));
  EXPECT_TRUE(b->recordings().contains("rec-1"));
  EXPECT_FALSE(StateStore(b->config.paths.state()).load().deleted.contains("rec-1"));
}

TEST_F(StorageSyncTest, AWithdrawalWhoseAnswerWasLostNeverUndoesALaterDeletionElsewhere) {
  ASSERT_NO_FATAL_FAILURE(putBackWithTheWithdrawalsAnswerLost());
  ASSERT_EQ(a->sync().outcome, Outcome::success);
  EXPECT_TRUE(log.has("rec-1: put back here; tombstone withdrawn before"));
  ASSERT_EQ(b->sync().outcome, Outcome::success);
  ASSERT_TRUE(b->recordings().contains("rec-1"));

  // Now the other user deletes it: the deletion reaches this computer too.
  b->deleteHere({"rec-1"}, at("2025-05-03T09:00:00Z"));
  ASSERT_EQ(b->sync().outcome, Outcome::success);
  EXPECT_EQ(a->sync().outcome, Outcome::success);
  EXPECT_FALSE(a->recordings().contains("rec-1"));
  EXPECT_EQ(a->trashed().size(), 1u);
  auto client = server_->client();
  EXPECT_TRUE(client.head(prefix_ + "deleted/rec-1.json"));
  EXPECT_TRUE(client.listAll(prefix_ + "recordings/rec-1/").empty());
  // And it stays so at the next syncs of both.
  EXPECT_EQ(b->sync().outcome, Outcome::success);
  EXPECT_EQ(a->sync().outcome, Outcome::success);
  EXPECT_FALSE(a->recordings().contains("rec-1"));
  EXPECT_FALSE(b->recordings().contains("rec-1"));
}

// Another computer's deletion lands between this computer's listing and its
// push: a put-back whose own tombstone was gone at the listing leaves it be.
TEST_F(StorageSyncTest, ATombstoneWrittenAfterTheListingIsNeverTakenForAPutBacksOwn) {
  ASSERT_NO_FATAL_FAILURE(putBackWithTheWithdrawalsAnswerLost());
  auto client = server_->client();
  writeFile(files_ / "tombstone.json", BucketTombstone{at("2025-05-03T09:00:00Z")}.encoded());
  bool landed = false;
  // Nothing is lost: the question, asked after each exchange, marks the
  // moment the listing is done.
  a->deps.bucket =
      std::make_shared<test::LosingTransport>(CurlTransport::storage(), [&](const HTTPRequest& request) {
        if (!landed && request.url.find("list-type") != std::string::npos) {
          client.put(prefix_ + "deleted/rec-1.json", files_ / "tombstone.json", "application/json",
                     S3WriteCondition::none());
          landed = true;
        }
        return false;
      });
  a->sync();
  ASSERT_TRUE(landed);
  EXPECT_TRUE(client.head(prefix_ + "deleted/rec-1.json"));

  a->deps.bucket = CurlTransport::storage();
  EXPECT_EQ(a->sync().outcome, Outcome::success);
  EXPECT_FALSE(a->recordings().contains("rec-1"));
  EXPECT_EQ(a->trashed().size(), 1u);
}

// The user of A puts back what the user of B deleted: the deletion is
// withdrawn, and B, which remembers deleting it, takes the recording back.
TEST_F(StorageSyncTest, ARecordingPutBackWhereAnotherComputerDeletedItComesBackThere) {
  a->record("rec-1");
  ASSERT_EQ(a->sync().outcome, Outcome::success);
  ASSERT_EQ(b->sync().outcome, Outcome::success);
  b->deleteHere({"rec-1"}, at("2025-05-02T08:30:00Z"));
  ASSERT_EQ(b->sync().outcome, Outcome::success);
  const auto dir = a->recordings().at("rec-1").dir;
  ASSERT_EQ(a->sync().outcome, Outcome::success);
  ASSERT_EQ(a->trashed().size(), 1u);

  a->putBack(dir);
  ASSERT_EQ(a->sync().outcome, Outcome::success);
  ASSERT_EQ(b->sync().outcome, Outcome::success);
  ASSERT_TRUE(b->recordings().contains("rec-1"));
  EXPECT_EQ(contentOf(b->recordings().at("rec-1").dir), contentOf(a->recordings().at("rec-1").dir));
  EXPECT_TRUE(log.has("rec-1: its deletion was withdrawn on another device; taken back"));
  EXPECT_FALSE(StateStore(b->config.paths.state()).load().deleted.contains("rec-1"));
}

// B moves the recording to the Trash for A's deletion, but is stopped
// before it sees the move done (a throwing Trash leaves what a kill leaves).
// A's user puts the recording back: B takes it back all the same.
TEST_F(StorageSyncTest, ARecordingWhoseMoveToTheTrashWasNeverRecordedComesBackWhenPutBackElsewhere) {
  std::filesystem::path dir;
  ASSERT_NO_FATAL_FAILURE(deleteOnAWhatBothHave(dir));
  ASSERT_NO_FATAL_FAILURE(syncBStoppedJustAfterTheMoveToTheTrash());
  ASSERT_TRUE(BucketStateStore(b->config.paths.storageState())
                  .load(b->config.storagePlace())
                  .trashedForTombstones.contains("rec-1"));

  a->putBack(dir);
  ASSERT_EQ(a->sync().outcome, Outcome::success);
  ASSERT_EQ(b->sync().outcome, Outcome::success);
  EXPECT_TRUE(b->recordings().contains("rec-1"));
}

// B deletes the recording before it learnt of A's deletion, and its
// tombstone replaces A's; A's user puts it back meanwhile. B's deletion is
// the one A never saw: the put-back does not undo it, and both computers
// end without the recording.
TEST_F(StorageSyncTest, APutBackNeverWithdrawsATombstoneThatAnotherComputerWroteOverItsOwn) {
  std::filesystem::path dir;
  ASSERT_NO_FATAL_FAILURE(deleteOnAWhatBothHave(dir));
  b->deleteHere({"rec-1"}, at("2025-05-02T09:00:00Z"));
  a->putBack(dir);
  ASSERT_EQ(b->sync().outcome, Outcome::success);

  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(a->sync().outcome, Outcome::success);
    EXPECT_EQ(b->sync().outcome, Outcome::success);
  }
  EXPECT_FALSE(a->recordings().contains("rec-1"));
  EXPECT_FALSE(b->recordings().contains("rec-1"));
  auto client = server_->client();
  EXPECT_TRUE(client.head(prefix_ + "deleted/rec-1.json"));
  EXPECT_TRUE(client.listAll(prefix_ + "recordings/rec-1/").empty());
}

// A's tombstone reaches the storage, but the answer is lost: the deletion
// still waits here. The user puts the recording back before the next sync,
// which takes the tombstone for A's own: it goes, and the recording stays.
TEST_F(StorageSyncTest, ARecordingPutBackAfterItsTombstonesAnswerWasLostStays) {
  a->record("rec-1");
  a->sync();
  b->sync();
  const auto dir = a->recordings().at("rec-1").dir;
  a->deleteHere({"rec-1"}, at("2025-05-02T08:30:00Z"));
  a->deps.bucket =
      std::make_shared<test::LosingTransport>(CurlTransport::storage(), [](const HTTPRequest& request) {
        return request.method == "PUT" && request.url.find("/deleted/") != std::string::npos;
      });
  a->sync();
  auto client = server_->client();
  ASSERT_TRUE(client.head(prefix_ + "deleted/rec-1.json"));

  a->putBack(dir);
  a->deps.bucket = CurlTransport::storage();
  EXPECT_EQ(a->sync().outcome, Outcome::success);
  EXPECT_TRUE(a->recordings().contains("rec-1"));
  EXPECT_TRUE(a->trashed().empty());
  EXPECT_FALSE(client.head(prefix_ + "deleted/rec-1.json"));
  EXPECT_EQ(b->sync().outcome, Outcome::success);
  EXPECT_TRUE(b->recordings().contains("rec-1"));
  EXPECT_TRUE(b->trashed().empty());
}

// The user turns the copy off, deletes a recording both computers hold and
// turns the copy on again: the deletion travels, and nothing comes back.
TEST_F(StorageSyncTest, ADeletionMadeWhileTheCopyIsOffTravelsOnceItIsOnAgain) {
  a->record("rec-1");
  ASSERT_EQ(a->sync().outcome, Outcome::success);
  ASSERT_EQ(b->sync().outcome, Outcome::success);
  a->config.settings.storage.enabled = false;
  ASSERT_EQ(deleteThroughTheApp(*a, {"rec-1"}).outcome, Outcome::success);
  ASSERT_EQ(a->trashed().size(), 1u);

  a->config.settings.storage.enabled = true;
  EXPECT_EQ(a->sync().outcome, Outcome::success);
  EXPECT_FALSE(a->recordings().contains("rec-1"));
  EXPECT_FALSE(log.has("rec-1: its deletion was withdrawn on another device; taken back"));
  auto client = server_->client();
  EXPECT_TRUE(client.head(prefix_ + "deleted/rec-1.json"));
  EXPECT_TRUE(client.listAll(prefix_ + "recordings/rec-1/").empty());
  EXPECT_EQ(b->sync().outcome, Outcome::success);
  EXPECT_FALSE(b->recordings().contains("rec-1"));
  EXPECT_EQ(b->trashed().size(), 1u);
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(a->sync().outcome, Outcome::success);
    EXPECT_EQ(b->sync().outcome, Outcome::success);
  }
  EXPECT_FALSE(a->recordings().contains("rec-1"));
  EXPECT_FALSE(b->recordings().contains("rec-1"));
}

// B's move to the Trash for A's deletion is remembered before it is made: a
// write of the state that fails after the move (or a kill there) leaves
// nothing a later put-back of B's user is mistaken by.
TEST_F(StorageSyncTest, ARecordingPutBackAfterAMoveToTheTrashCutShortStaysAndComesBackElsewhere) {
  std::filesystem::path dir;
  ASSERT_NO_FATAL_FAILURE(deleteOnAWhatBothHave(dir));
  const auto onB = b->recordings().at("rec-1").dir;
  ASSERT_NO_FATAL_FAILURE(syncBStoppedJustAfterTheMoveToTheTrash());
  // A sync in between, as there is after a kill.
  ASSERT_EQ(b->sync().outcome, Outcome::success);

  putBackOnBStaysAndComesBackOnA(onB);
}

// A kill before the move leaves the recording where it was, its move
// remembered: the next sync moves it, and A's deletion stands.
TEST_F(StorageSyncTest, ARecordingWhoseMoveToTheTrashWasCutShortBeforeItIsMovedAtTheNextSync) {
  std::filesystem::path dir;
  ASSERT_NO_FATAL_FAILURE(deleteOnAWhatBothHave(dir));
  const auto trash = b->deps.trash;
  b->deps.trash =
      Trash([](const std::filesystem::path&) { throw std::runtime_error("stopped before the move"); });
  b->sync();
  b->deps.trash = trash;
  ASSERT_TRUE(b->recordings().contains("rec-1"));

  EXPECT_EQ(b->sync().outcome, Outcome::success);
  EXPECT_FALSE(b->recordings().contains("rec-1"));
  EXPECT_EQ(b->trashed().size(), 1u);
  EXPECT_TRUE(server_->client().head(prefix_ + "deleted/rec-1.json"));
}

// Yesterday's build moved the recording to the Trash for A's deletion; after
// the upgrade B's user puts it back: it stays, and comes back on A.
TEST_F(StorageSyncTest, ARecordingTrashedByYesterdaysBuildAndPutBackAfterTheUpgradeStays) {
  std::filesystem::path dir;
  ASSERT_NO_FATAL_FAILURE(deleteOnAWhatBothHave(dir));
  const auto onB = b->recordings().at("rec-1").dir;
  ASSERT_EQ(b->sync().outcome, Outcome::success);
  ASSERT_EQ(b->trashed().size(), 1u);
  ASSERT_NO_FATAL_FAILURE(rewriteAsYesterdaysBuild(*b));

  putBackOnBStaysAndComesBackOnA(onB);
}

// Yesterday's build moved the Plaud recording to the Trash for A's deletion
// and kept no deletion in mind, so B's Plaud download brings it in again
// after the upgrade: a new copy, no put-back. A's deletion stands.
TEST_F(StorageSyncTest, ARecordingTrashedByYesterdaysBuildAndDownloadedAgainIsNoPutBack) {
  test::FakePlaudService plaud;
  ASSERT_NO_FATAL_FAILURE(syncAPlaudRecordingToBoth(plaud));
  ASSERT_EQ(deleteThroughTheApp(*a, {"rec-1"}).outcome, Outcome::success);
  ASSERT_EQ(a->sync().outcome, Outcome::success);
  ASSERT_EQ(b->sync().outcome, Outcome::success);
  ASSERT_EQ(b->trashed().size(), 1u);
  ASSERT_NO_FATAL_FAILURE(rewriteAsYesterdaysBuild(*b));

  ASSERT_EQ(b->sync().outcome, Outcome::success);
  ASSERT_EQ(plaudDownloads(plaud), 2u) << "B downloads it from Plaud again";
  theDeletionOfOneStandsOnBoth();
}

// Yesterday's build left a deletion made while the copy was off as the
// recording gone to the Trash with its records kept. After the upgrade the
// deletion travels. A recording deleted then and put back, then moved out
// of the archive by the user, is not in the Trash: it is still theirs, and
// stays in the storage and on the other computer.
TEST_F(StorageSyncTest, ADeletionYesterdaysBuildMadeWhileTheCopyWasOffTravelsAfterTheUpgrade) {
  a->useTheSystemTrash();
  a->record("rec-1");
  a->record("rec-2");
  ASSERT_EQ(a->sync().outcome, Outcome::success);
  ASSERT_EQ(b->sync().outcome, Outcome::success);
  a->config.settings.storage.enabled = false;
  const auto kept = a->recordings().at("rec-2").dir;
  ASSERT_EQ(deleteThroughTheApp(*a, {"rec-1", "rec-2"}).outcome, Outcome::success);
  a->putBack(kept);
  std::filesystem::rename(kept, a->dir / "kept elsewhere");
  ASSERT_NO_FATAL_FAILURE(rewriteAsYesterdaysDeletionsWhileOff(*a));
  ASSERT_EQ(a->trashed().size(), 1u);

  a->config.settings.storage.enabled = true;
  EXPECT_EQ(a->sync().outcome, Outcome::success);
  auto client = server_->client();
  EXPECT_TRUE(client.head(prefix_ + "deleted/rec-1.json"));
  EXPECT_TRUE(client.listAll(prefix_ + "recordings/rec-1/").empty());
  EXPECT_FALSE(client.head(prefix_ + "deleted/rec-2.json"));
  EXPECT_FALSE(client.listAll(prefix_ + "recordings/rec-2/").empty());
  EXPECT_TRUE(log.has("rec-1: deleted here while the copy was off; its deletion travels now"));
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(b->sync().outcome, Outcome::success);
    EXPECT_EQ(a->sync().outcome, Outcome::success);
  }
  EXPECT_FALSE(b->recordings().contains("rec-1"));
  EXPECT_TRUE(b->recordings().contains("rec-2"));
  EXPECT_EQ(b->trashed().size(), 1u);
  EXPECT_TRUE(a->recordings().empty());
  EXPECT_EQ(a->trashed().size(), 1u);
}

// The copy B's user puts back after the upgrade entered B's archive after
// A's tombstone was stored: it stays, and comes back on A.
TEST_F(StorageSyncTest, ACopyDownloadedAfterTheTombstoneTrashedByYesterdaysBuildAndPutBackStays) {
  test::FakePlaudService plaud;
  ASSERT_NO_FATAL_FAILURE(trashOnBWhatItDownloadedAfterTheDeletion(plaud));
  const auto onB = test::TrashHome::originalsWithin(b->config.paths.archive).front();

  putBackOnBStaysAndComesBackOnA(onB);
  EXPECT_EQ(plaudDownloads(plaud), 2u);
}

// Yesterday's build moved B's copy to the Trash for A's deletion; after the
// upgrade B's Plaud download brings the recording in again, and the user
// empties the Trash: the new copy is never taken for a put-back.
TEST_F(StorageSyncTest, ACopyDownloadedAgainAfterTheUpgradeIsNoPutBackOnceTheTrashIsEmpty) {
  test::FakePlaudService plaud;
  ASSERT_NO_FATAL_FAILURE(trashOnBWhatItDownloadedAfterTheDeletion(plaud));

  ASSERT_EQ(b->sync().outcome, Outcome::success);
  ASSERT_EQ(plaudDownloads(plaud), 3u) << "B downloads it from Plaud again";
  test::TrashHome::empty();
  theDeletionOfOneStandsOnBoth();
}

// With the copy off the user points the settings at another folder of the
// bucket, deletes a recording and points them back: the first folder's
// records are all there, and the deletion travels to it.
TEST_F(StorageSyncTest, ADeletionWhileTheCopyIsOffKeepsTheRecordsOfThePlaceTheyWereMadeFor) {
  a->record("rec-1");
  a->record("rec-2");
  ASSERT_EQ(a->sync().outcome, Outcome::success);
  ASSERT_EQ(b->sync().outcome, Outcome::success);
  const auto place = a->config.storagePlace();
  const auto before = BucketStateStore(a->config.paths.storageState()).load(place).recordings;
  a->config.settings.storage.enabled = false;
  a->config.settings.storage.prefix = prefix_ + "elsewhere/";
  ASSERT_EQ(deleteThroughTheApp(*a, {"rec-1"}).outcome, Outcome::success);
  const auto state = BucketStateStore(a->config.paths.storageState()).load(place);
  EXPECT_EQ(state.recordings.at("rec-2"), before.at("rec-2"));
  EXPECT_TRUE(state.pendingTombstones.contains("rec-1"));

  a->config.settings.storage.prefix = prefix_;
  a->config.settings.storage.enabled = true;
  EXPECT_EQ(a->sync().outcome, Outcome::success);
  EXPECT_TRUE(server_->client().head(prefix_ + "deleted/rec-1.json"));
  EXPECT_TRUE(server_->client().listAll(prefix_ + "recordings/rec-1/").empty());
  EXPECT_EQ(lastRun(*a)->counts.at("uploaded"), 0);
  EXPECT_EQ(lastRun(*a)->counts.at("downloaded"), 0);
  EXPECT_EQ(b->sync().outcome, Outcome::success);
  EXPECT_FALSE(b->recordings().contains("rec-1"));
  EXPECT_TRUE(b->recordings().contains("rec-2"));
}

} // namespace
} // namespace velmora
