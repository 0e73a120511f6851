#include "core/bucket/BucketPass.h"
#include "core/bucket/BucketInbox.h"
#include "core/bucket/BucketPhaseSummary.h"
#include "core/bucket/BucketSpeakerNames.h"
#include "core/bucket/BucketStateStore.h"
#include "core/bucket/BucketTombstone.h"
#include "core/foundation/Digest.h"
#include "core/foundation/FileDescriptor.h"
#include "core/foundation/FileSystemError.h"
#include "core/refine/WrittenSummaries.h"
#include "core/settings/SettingsStore.h"
#include "core/settings/StateStore.h"

#include "../s3/S3TestSupport.h"
#include "BucketTestSupport.h"
#include "support/AudioTools.h"
#include "support/ExFatFileSystem.h"
#include "support/LogCapture.h"
#include "support/LosingTransport.h"
#include "support/QuietChange.h"
#include "support/VolumeLimits.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/stat.h>

#include <chrono>
#include <ctime>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <tuple>

namespace velmora {
namespace {

using test::at;
using test::readFile;
using test::writeFile;

// The files opened in the recordings' folders, as inotify tells, each as
// its recording's ID, "/" and its name; not the unnamed files by which the
// file system's clock is read.
class FilesOpened {
public:
  explicit FilesOpened(const std::map<std::string, LocalRecording>& recordings)
      : watch_(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
    for (const auto& [id, recording] : recordings)
      if (const auto descriptor = ::inotify_add_watch(watch_.get(), recording.dir.c_str(), IN_OPEN);
          descriptor >= 0)
        watched_[descriptor] = id;
    watching_ = watch_.isOpen() && watched_.size() == recordings.size();
  }

  bool watching() const { return watching_; }
  // Those opened since the last call, but files named `leftOut`.
  std::set<std::string> since(std::string_view leftOut = {}) {
    std::set<std::string> opened;
    alignas(inotify_event) char buffer[4096];
    for (auto length = ::read(watch_.get(), buffer, sizeof buffer); length > 0;
         length = ::read(watch_.get(), buffer, sizeof buffer))
      for (std::size_t at = 0; at < static_cast<std::size_t>(length);) {
        const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
        if (event->len > 0 && event->name[0] != '#' && event->name != leftOut)
          opened.insert(watched_[event->wd] + "/" + event->name);
        at += sizeof(inotify_event) + event->len;
      }
    return opened;
  }

private:
  FileDescriptor watch_;
  std::map<int, std::string> watched_;
  bool watching_ = false;
};

class BucketPassGatewayTest : public test::S3ServerTest {
protected:
  void SetUp() override { useServer(test::S3Server::gateway(), "no S3 gateway started"); }

  // Over the test's folder of the bucket, or a folder inside it.
  BucketPass pass(const test::S3Server& server, const std::string& folder = "") {
    config.settings.storage = {true, server.endpoint, server.region, server.bucket, prefix_ + folder, true};
    std::filesystem::create_directories(config.paths.appSupport);
    return BucketPass(config, server.client(), Trash([this](const std::filesystem::path& item) {
                        trashed.push_back(item.filename());
                        if (std::filesystem::is_regular_file(item))
                          trashedHashes.insert(Digest::sha256HexOfFile(item));
                      }),
                      "UTC");
  }
  // A recording of this computer with audio, transcript and manifest.
  void record(const std::string& id, std::optional<Timestamp> firstSyncedAt = std::nullopt) {
    auto manifest = test::withTranscript(test::audioManifest(id, at("2025-03-01T10:00:00Z")));
    if (firstSyncedAt) manifest.firstSyncedAt = *firstSyncedAt;
    Archive(config.paths.archive, "UTC").createFolder(id, manifest.startAt, [&](const auto& folder) {
      writeFile(folder / "audio.ogg", "OggS audio of " + id);
      manifest.audio->bytes = readFile(folder / "audio.ogg").size();
      manifest.audio->sha256 = Digest::sha256HexOfFile(folder / "audio.ogg");
      writeFile(folder / "transcript.md", "# words\n");
      Archive::writeManifest(manifest, folder);
    });
  }
  // Three seconds of a tone as Ogg Opus, as ffmpeg writes it.
  static void opus(const std::filesystem::path& file, int frequency) {
    test::ffmpeg({"-y", "-f", "lavfi", "-i", "sine=frequency=" + std::to_string(frequency) + ":duration=3",
                  "-c:a", "libopus", "-b:a", "32k", "-f", "ogg", file.string()});
  }
  // A recording made here or imported, with Ogg Opus audio and a manifest that binds it.
  void recordOpus(const std::string& id, std::string_view origin, int frequency) {
    auto manifest = test::audioManifest(id, at("2025-03-01T10:00:00Z"));
    manifest.origin = std::string(origin);
    Archive(config.paths.archive, "UTC").createFolder(id, manifest.startAt, [&](const auto& folder) {
      opus(folder / "audio.ogg", frequency);
      manifest.audio->bytes = readFile(folder / "audio.ogg").size();
      manifest.audio->sha256 = Digest::sha256HexOfFile(folder / "audio.ogg");
      Archive::writeManifest(manifest, folder);
    });
  }
  // The bytes of a recording's object in the storage; none when there is none.
  std::optional<std::string> stored(const std::string& id, const std::string& name) {
    const auto file = files_ / (id + "-" + name);
    const auto key = prefix_ + "recordings/" + id + "/" + name;
    if (!server_->client().head(key)) return std::nullopt;
    server_->client().get(key, file);
    return readFile(file);
  }
  static std::string hashOf(const std::optional<std::string>& bytes) {
    return bytes ? Digest::sha256Hex(*bytes) : "none";
  }
  std::optional<Timestamp> lastSuccess() const {
    return StateStore(config.paths.state()).load().storage.lastSuccessAt;
  }
  BucketState storageState() const {
    return BucketStateStore(config.paths.storageState()).load(config.storagePlace());
  }
  // The user saves the settings with these speaker names.
  void saveNames(const BucketSpeakerNames::Names& names) const {
    auto saved = config.settings;
    saved.transcription.speakerNames = names;
    SettingsStore::write(saved, config.paths.settingsFile, config.paths.userHome);
  }
  static void sync(BucketPass& storage) {
    storage.push(storage.pull(WallClock::system()), WallClock::system());
  }
  // rec-1 and rec-2 synced, then synced again once settled, so that their
  // records and the scan index stand for their files: by `storage`, or by
  // a new pass each time (as a later run of the application).
  void recordTwoAndSettle(BucketPass* storage = nullptr) {
    record("rec-1");
    record("rec-2");
    for (int round = 0; round < 2; ++round) {
      if (round == 1) test::letChangesSettle();
      if (storage) {
        sync(*storage);
      } else {
        auto fresh = pass(*server_);
        sync(fresh);
      }
    }
  }
  // "Ada" stored and recorded, then "Ada Lovelace" stored with the answer
  // of its upload lost.
  void storeNamesLosingTheLastAnswer(BucketPass& storage) {
    saveNames({{"spk-1", "Ada"}});
    sync(storage);
    ASSERT_EQ(storageState().speakerNames->names, (BucketSpeakerNames::Names{{"spk-1", "Ada"}}));
    saveNames({{"spk-1", "Ada Lovelace"}});
    storage.client = server_->client(
        WallClock::system(), S3Client::Multipart::standard, std::nullopt,
        std::make_shared<test::LosingTransport>(CurlTransport::storage(), [](const HTTPRequest& request) {
          return request.method == "PUT" && request.url.find("speaker-names") != std::string::npos;
        }));
    sync(storage);
    storage.client = server_->client();
  }

  test::TempDir dir;
  Config config = Config::defaults(dir / "home", dir / "support");
  test::LogCapture log;
  // The names of the items the passes asked to move to the Trash (left in
  // place), and the hashes of the files among them.
  std::vector<std::filesystem::path> trashed;
  std::set<std::string> trashedHashes;
};

// What a pull leaves in state.json's storage group, by how it ended, from a
// stored pause that was already notified and a failure already alerted.
TEST_F(BucketPassGatewayTest, APullsEndingDecidesThePauseTheLastSuccessAndTheAlerts) {
  const auto earlier = at("2025-05-01T08:00:00Z");
  const auto now = at("2025-05-02T08:00:00Z");
  const test::S3Server nowhere{"http://127.0.0.1:1", server_->region, server_->bucket, server_->accessKey,
                               server_->secretKey};
  struct Case {
    std::string name;
    test::S3Server server;
    std::string folder;
    bool foreignObject;
    StoragePause storedPause;
    // What the pull leaves.
    std::optional<StoragePause> pause;
    bool pauseNotified;
    std::optional<Timestamp> lastSuccess;
    bool pushSkipped;
  };
  const Case cases[] = {
      // A pause other than a refused key is tried again and lifted by a phase that succeeds.
      {"lifted", *server_, "lifted/", false, StoragePause::noBucket, std::nullopt, false, now, false},
      // A storage out of reach says nothing about the folder: the pause stays as it was.
      {"unreachable", nowhere, "unreachable/", false, StoragePause::noBucket, StoragePause::noBucket, true,
       earlier, true},
      {"same reason", *server_, "same/", true, StoragePause::foreignPrefix, StoragePause::foreignPrefix, true,
       earlier, true},
      // A new reason is a new pause, to be notified again.
      {"new reason", *server_, "other/", true, StoragePause::noBucket, StoragePause::foreignPrefix, false,
       earlier, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto storage = pass(c.server, c.folder);
    if (c.foreignObject) {
      writeFile(files_ / "other.txt", "something else");
      storage.client.put(prefix_ + c.folder + "notes/other.txt", files_ / "other.txt", "text/plain",
                         S3WriteCondition::none());
    }
    StateStore(config.paths.state()).update([&](AppState& state) {
      state.storage = {};
      state.storage.pause(c.storedPause);
      state.storage.pauseNotified = true;
      state.storage.failuresAlerted = {"rec-9"};
      state.storage.lastSuccessAt = earlier;
    });

    const auto pulled = storage.pull(WallClock::fixed(now));
    const auto stored = StateStore(config.paths.state()).load().storage;
    EXPECT_EQ(stored.paused, c.pause);
    EXPECT_EQ(stored.pauseNotified, c.pauseNotified);
    EXPECT_EQ(stored.lastSuccessAt, c.lastSuccess);
    EXPECT_TRUE(stored.failuresAlerted.empty());
    EXPECT_EQ(storage.push(pulled, WallClock::fixed(now)).skipped, c.pushSkipped);
  }
}

// Audio its manifest does not describe is never pushed, and set right from
// the storage: left by a download killed between the audio and its manifest,
// or damaged or replaced while keeping its size and times (even the times
// the storage state holds for it) after a sync had found it whole.
TEST_F(BucketPassGatewayTest, AudioUnlikeItsManifestIsNeverPushedAndTheStoragesCopyComesBack) {
  const struct {
    const char* what;
    std::function<void(const std::filesystem::path&)> change;
  } cases[] = {
      {"newer", [](const auto& audio) { writeFile(audio, "new audio, its manifest not written yet"); }},
      {"under its old size and times",
       [](const auto& audio) {
         test::changeQuietly(audio, std::string(readFile(audio).size(), '!'), test::QuietChange::replaced);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.what != std::string("newer") && !test::quietChangesShow(dir.path())) continue;
    const auto id = std::string("rec-") + c.what[0];
    auto storage = pass(*server_);
    record(id);
    storage.push(storage.pull(WallClock::system()), WallClock::system());
    const auto folder = Archive(config.paths.archive, "UTC").scan().recordings.at(id).dir;
    const auto pushed = readFile(folder / "audio.ogg");
    test::letChangesSettle();
    storage.push(storage.pull(WallClock::system()), WallClock::system());

    c.change(folder / "audio.ogg");
    const auto pushReport = storage.push(storage.pull(WallClock::system()), WallClock::system());
    EXPECT_TRUE(pushReport.failures.empty());
    EXPECT_EQ(readFile(folder / "audio.ogg"), pushed);
    storage.client.get(prefix_ + "recordings/" + id + "/audio.ogg", files_ / "stored.ogg");
    EXPECT_EQ(readFile(files_ / "stored.ogg"), pushed);
  }
}

// Audio the user put in place of an imported recording's own, as an audio
// editor's save does, is the user's edit: sent with a manifest that binds
// it, the storage's earlier copy never brought back over it.
TEST_F(BucketPassGatewayTest, AudioReplacedAfterThePushIsSentNotPutBack) {
  auto storage = pass(*server_);
  recordOpus("rec-1", Manifest::importOrigin, 330);
  sync(storage);
  const auto folder = Archive(config.paths.archive, "UTC").scan().recordings.at("rec-1").dir;
  opus(folder / "audio.ogg", 550);
  const auto edited = Digest::sha256HexOfFile(folder / "audio.ogg");

  const auto pullReport = storage.pull(WallClock::system());
  const auto pushReport = storage.push(pullReport, WallClock::system());
  EXPECT_EQ(pullReport.downloaded, 0);
  EXPECT_TRUE(pullReport.failures.empty());
  EXPECT_TRUE(pushReport.failures.empty());
  EXPECT_EQ(Digest::sha256HexOfFile(folder / "audio.ogg"), edited);
  EXPECT_TRUE(trashed.empty());
  const auto manifest = Archive::readManifest(folder);
  EXPECT_EQ(manifest.audio->sha256, edited);
  EXPECT_EQ(manifest.audio->bytes, std::filesystem::file_size(folder / "audio.ogg"));
  EXPECT_EQ(hashOf(stored("rec-1", "audio.ogg")), edited);
  EXPECT_EQ(stored("rec-1", ".manifest.json"), readFile(folder / ".manifest.json"));
}

// Replaced here while another computer sent audio of its own: a conflict
// whose loser, the audio edited here, goes to the Trash.
TEST_F(BucketPassGatewayTest, AudioReplacedHereAndInTheStorageIsAConflictWhoseLoserGoesToTheTrash) {
  auto storage = pass(*server_);
  recordOpus("rec-1", Manifest::importOrigin, 330);
  sync(storage);
  const auto folder = Archive(config.paths.archive, "UTC").scan().recordings.at("rec-1").dir;

  // The other computer's save and push: its audio, then the manifest that binds it.
  const auto theirs = files_ / "theirs.ogg";
  opus(theirs, 440);
  auto manifest = Archive::readManifest(folder);
  manifest.audio->sha256 = Digest::sha256HexOfFile(theirs);
  manifest.audio->bytes = std::filesystem::file_size(theirs);
  const auto theirManifest = files_ / "theirs.json";
  writeFile(theirManifest, manifest.encoded());
  const auto object = [&](const std::string& name) { return prefix_ + "recordings/rec-1/" + name; };
  server_->client().put(object("audio.ogg"), theirs, "audio/ogg", S3WriteCondition::none());
  server_->client().put(object(".manifest.json"), theirManifest, "application/json",
                        S3WriteCondition::none());

  opus(folder / "audio.ogg", 550);
  const auto edited = Digest::sha256HexOfFile(folder / "audio.ogg");
  const auto pullReport = storage.pull(WallClock::system());
  storage.push(pullReport, WallClock::system());
  EXPECT_TRUE(pullReport.failures.empty());
  EXPECT_GE(pullReport.conflicts, 1);
  EXPECT_TRUE(trashedHashes.contains(edited));
  // Under the folder name the storage's manifest gives.
  const auto pulled = Archive(config.paths.archive, "UTC").scan().recordings.at("rec-1");
  EXPECT_EQ(Digest::sha256HexOfFile(pulled.dir / "audio.ogg"), manifest.audio->sha256);
  EXPECT_EQ(pulled.manifest.audio, manifest.audio);
  EXPECT_EQ(hashOf(stored("rec-1", "audio.ogg")), manifest.audio->sha256);
}

// Replaced before the first push: Ogg Opus audio is sent as the recording's;
// a file that holds no audio stays as it is, unsent, and the sync names the
// recording with why, for the warning that tells the user.
TEST_F(BucketPassGatewayTest, AudioReplacedBeforeTheFirstPushIsSentOrTheRecordingIsNamedAsNotCopied) {
  const struct {
    const char* what;
    std::function<void(const std::filesystem::path&)> replace;
    bool sent;
  } cases[] = {
      {"Ogg Opus", [](const auto& audio) { opus(audio, 550); }, true},
      {"not audio", [](const auto& audio) { writeFile(audio, "OggS, but no audio at all"); }, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto id = std::string("rec-") + c.what[0];
    auto storage = pass(*server_);
    recordOpus(id, Manifest::localOrigin, 330);
    const auto folder = Archive(config.paths.archive, "UTC").scan().recordings.at(id).dir;
    c.replace(folder / "audio.ogg");
    const auto replaced = Digest::sha256HexOfFile(folder / "audio.ogg");

    const auto pullReport = storage.pull(WallClock::system());
    storage.push(pullReport, WallClock::system());
    EXPECT_EQ(Digest::sha256HexOfFile(folder / "audio.ogg"), replaced);
    EXPECT_TRUE(trashed.empty());
    const auto failed = StateStore(config.paths.state()).load().storage.failuresAlerted;
    if (c.sent) {
      EXPECT_EQ(hashOf(stored(id, "audio.ogg")), replaced);
      EXPECT_EQ(stored(id, ".manifest.json"), readFile(folder / ".manifest.json"));
      EXPECT_TRUE(pullReport.unsafe.empty());
      EXPECT_TRUE(failed.empty());
    } else {
      EXPECT_TRUE(storage.client.listAll(prefix_ + "recordings/" + id + "/").empty());
      ASSERT_EQ(pullReport.unsafe.size(), 1u);
      EXPECT_EQ(pullReport.unsafe[0].id, id);
      EXPECT_NE(pullReport.unsafe[0].error.find("audio file was replaced"), std::string::npos);
      EXPECT_EQ(failed, std::vector<std::string>{id});
    }
  }
}

// A manifest set aside for the Trash that a kill left in the folder is never
// taken for the recording's manifest nor pushed; the next sync's clearing
// moves it to the Trash.
TEST_F(BucketPassGatewayTest, AManifestSetAsideForTheTrashIsNeverPushed) {
  auto storage = pass(*server_);
  record("rec-1");
  const auto folder = Archive(config.paths.archive, "UTC").scan().recordings.at("rec-1").dir;
  auto manifest = Archive::readManifest(folder);
  auto losing = manifest;
  losing.name = "The losing version";
  const auto setAside = folder.filename().string() + " rec-1.manifest.json";
  writeFile(folder / setAside, losing.encoded());

  const auto pushReport = storage.push(storage.pull(WallClock::system()), WallClock::system());
  EXPECT_TRUE(pushReport.failures.empty());
  EXPECT_EQ(Archive(config.paths.archive, "UTC").scan().recordings.at("rec-1").manifest, manifest);
  std::set<std::string> objects;
  const auto recordingFolder = prefix_ + "recordings/rec-1/";
  for (const auto& entry : storage.client.listAll(recordingFolder))
    objects.insert(entry.key.substr(recordingFolder.size()));
  EXPECT_EQ(objects, (std::set<std::string>{".manifest.json", "audio.ogg", "transcript.md"}));

  std::vector<std::filesystem::path> trashed;
  storage.archive.clearRecordingLeftovers(WallClock::system().now(),
                                          Trash([&](const std::filesystem::path& item) {
                                            trashed.push_back(item.filename());
                                            std::filesystem::remove(item);
                                          }));
  EXPECT_EQ(trashed, std::vector<std::filesystem::path>{setAside});
  EXPECT_EQ(test::entryNames(folder),
            (std::set<std::string>{".manifest.json", "audio.ogg", "transcript.md"}));
}

// A kill after a download wrote the manifest of audio in another format but
// before it removed the earlier audio: the next sync removes that file here
// and its object once the storage's manifest no longer names it.
TEST_F(BucketPassGatewayTest, TheEarlierAudioOfAChangedFormatLeavesTheFolderAndTheStorage) {
  auto storage = pass(*server_);
  record("rec-1");
  storage.push(storage.pull(WallClock::system()), WallClock::system());
  const auto folder = Archive(config.paths.archive, "UTC").scan().recordings.at("rec-1").dir;
  auto manifest = Archive::readManifest(folder);
  writeFile(folder / "audio.m4a", "new audio in another format");
  manifest.audio = AudioEntry{"audio.m4a", readFile(folder / "audio.m4a").size(), std::nullopt,
                              Digest::sha256HexOfFile(folder / "audio.m4a")};
  Archive::writeManifest(manifest, folder);

  storage.archive.clearRecordingLeftovers(WallClock::system().now(), storage.trash);
  const auto pushReport = storage.push(storage.pull(WallClock::system()), WallClock::system());
  EXPECT_TRUE(pushReport.failures.empty());
  EXPECT_EQ(test::entryNames(folder),
            (std::set<std::string>{".manifest.json", "audio.m4a", "transcript.md"}));
  std::set<std::string> objects;
  const auto recordingFolder = prefix_ + "recordings/rec-1/";
  for (const auto& entry : storage.client.listAll(recordingFolder))
    objects.insert(entry.key.substr(recordingFolder.size()));
  EXPECT_EQ(objects, (std::set<std::string>{".manifest.json", "audio.m4a", "transcript.md"}));
  storage.client.get(recordingFolder + ".manifest.json", files_ / "stored.json");
  EXPECT_EQ(readFile(files_ / "stored.json"), readFile(folder / ".manifest.json"));
}

TEST_F(BucketPassGatewayTest, DeletionsArePublishedIntoThisSystemsFolderUnlessTheKeyIsRefused) {
  const auto storage = pass(*server_);
  // No marker: the folder is not known as this system's.
  EXPECT_EQ(storage.deleteRecordings({"rec-1"}, at("2025-05-02T08:30:00Z")), 0);
  EXPECT_TRUE(storageState().pendingTombstones.contains("rec-1"));
  EXPECT_TRUE(storage.client.listAll(prefix_).empty());

  storage.pull(WallClock::system());
  StateStore(config.paths.state()).update([](AppState& state) { state.storage.pause(StoragePause::key); });
  EXPECT_EQ(storage.deleteRecordings({"rec-1"}, at("2025-05-02T08:30:00Z")), 0);
  EXPECT_FALSE(storage.client.head(prefix_ + "deleted/rec-1.json"));

  // Another pause does not hold deletions back, nor does a state that lost its marker.
  StateStore(config.paths.state()).update([](AppState& state) {
    state.storage.resume();
    state.storage.pause(StoragePause::noBucket);
  });
  BucketStateStore(config.paths.storageState()).update(config.storagePlace(), [](BucketState& state) {
    state.markerETag.reset();
  });
  EXPECT_EQ(storage.deleteRecordings({"rec-1"}, at("2025-05-02T08:30:00Z")), 1);
  EXPECT_TRUE(storage.client.head(prefix_ + "deleted/rec-1.json"));
  EXPECT_FALSE(storageState().pendingTombstones.contains("rec-1"));
}

// Another computer's deletion is never undone here by a kill: it is
// remembered for the Plaud download before the move to the Trash, and the
// recording downloaded again all the same is trashed again, not taken for
// one the user put back (which alone withdraws the tombstone).
TEST_F(BucketPassGatewayTest, ADeletionFromAnotherComputerIsRememberedFirstAndNeverUndoneByADownload) {
  auto storage = pass(*server_);
  record("rec-1");
  ASSERT_TRUE(storage.push(storage.pull(WallClock::system()), WallClock::system()).pushed.contains("rec-1"));
  writeFile(files_ / "tombstone", BucketTombstone{at("2025-05-01T00:00:00Z")}.encoded());
  const auto tombstoneKey = prefix_ + "deleted/rec-1.json";
  storage.client.put(tombstoneKey, files_ / "tombstone", "application/json", S3WriteCondition::none());

  std::vector<bool> rememberedAtMove;
  std::vector<std::pair<std::filesystem::path, std::filesystem::path>> trashed;
  storage.trash = Trash([&](const std::filesystem::path& folder) {
    rememberedAtMove.push_back(StateStore(config.paths.state()).load().deleted.contains("rec-1"));
    const auto kept = dir / ("trashed-" + std::to_string(trashed.size()));
    std::filesystem::rename(folder, kept);
    trashed.emplace_back(folder, kept);
  });
  const auto sync = [&] { return storage.push(storage.pull(WallClock::system()), WallClock::system()); };
  const auto archived = [&] {
    return Archive(config.paths.archive, "UTC").scan().recordings.contains("rec-1");
  };

  sync();
  EXPECT_EQ(rememberedAtMove, std::vector<bool>{true});
  EXPECT_FALSE(archived());

  // A kill lost the remembered deletion, and the Plaud download brought the recording in again.
  StateStore(config.paths.state()).update([](AppState& state) { state.deleted.clear(); });
  record("rec-1", at("2025-05-03T09:00:00Z"));
  sync();
  EXPECT_EQ(rememberedAtMove, (std::vector<bool>{true, true}));
  EXPECT_FALSE(archived());
  EXPECT_TRUE(storage.client.head(tombstoneKey));

  // The user puts the first one back from the Trash: the deletion is withdrawn.
  std::filesystem::rename(trashed.front().second, trashed.front().first);
  sync();
  EXPECT_TRUE(archived());
  EXPECT_FALSE(storage.client.head(tombstoneKey));
  EXPECT_TRUE(storage.client.head(prefix_ + "recordings/rec-1/.manifest.json"));
}

// A record stands for a file's bytes only while its size and time do: a
// file rewritten within the clock tick its record was made in keeps both
// (whole-second file systems, a clock ahead of the file system's). Whether
// the record was made as the file was sent, fetched or found unchanged,
// such a rewrite is still sent. A fetched file is rewritten right after the
// fetch: a later look that hashes it may rightly settle its record first.
TEST_F(BucketPassGatewayTest, AFileRewrittenInTheTickOfItsRecordIsStillSent) {
  if (!test::quietChangesShow(dir.path())) GTEST_SKIP() << test::quietChangesUnseen;
  auto storage = pass(*server_);
  const auto sync = [&] { storage.push(storage.pull(WallClock::system()), WallClock::system()); };
  // Its time an hour ahead: not yet past, as a file written in this tick.
  const auto ahead = [](const std::filesystem::path& file) {
    const auto later =
        std::chrono::system_clock::to_time_t(std::chrono::system_clock::now() + std::chrono::hours(1));
    const timespec times[2] = {{0, UTIME_OMIT}, {later, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
  };
  const struct {
    const char* how;
    std::function<void(const std::filesystem::path& transcript, const std::string& key)> recorded;
  } cases[] = {
      {"sent",
       [&](const auto& transcript, const auto&) {
         ahead(transcript);
         sync();
       }},
      {"fetched",
       [&](const auto&, const auto& key) {
         sync();
         writeFile(files_ / "newer.md", "# words from elsewhere\n");
         storage.client.put(key, files_ / "newer.md", "text/markdown", S3WriteCondition::none());
         storage.pull(WallClock::system());
       }},
      {"found unchanged",
       [&](const auto& transcript, const auto&) {
         sync();
         test::letChangesSettle();
         ahead(transcript);
         sync();
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.how);
    const auto id = "rec-" + std::to_string(&c - cases);
    record(id);
    const auto transcript =
        Archive(config.paths.archive, "UTC").scan().recordings.at(id).dir / "transcript.md";
    const auto key = prefix_ + "recordings/" + id + "/transcript.md";
    c.recorded(transcript, key);

    const auto rewritten = std::string(readFile(transcript).size(), '!');
    test::changeQuietly(transcript, rewritten, test::QuietChange::inPlace);
    sync();
    storage.client.get(key, files_ / "stored.md");
    EXPECT_EQ(readFile(files_ / "stored.md"), rewritten);
  }
}

// A file given other bytes of its size under its recorded times (a copy
// that keeps them, a restored backup) is another inode or has a new change
// time: it is hashed again and sent, however settled its record was.
TEST_F(BucketPassGatewayTest, AFileChangedUnderItsRecordedSizeAndTimesIsSent) {
  if (!test::quietChangesShow(dir.path())) GTEST_SKIP() << test::quietChangesUnseen;
  auto storage = pass(*server_);
  for (const auto how : {test::QuietChange::inPlace, test::QuietChange::replaced}) {
    const auto id = "rec-" + std::to_string(static_cast<int>(how));
    SCOPED_TRACE(id);
    record(id);
    sync(storage);
    // Found unchanged after it settled: the record stands for its bytes.
    test::letChangesSettle();
    sync(storage);
    const auto transcript =
        Archive(config.paths.archive, "UTC").scan().recordings.at(id).dir / "transcript.md";
    const auto rewritten = std::string(readFile(transcript).size(), '!');
    test::changeQuietly(transcript, rewritten, how);
    test::letChangesSettle();
    sync(storage);
    storage.client.get(prefix_ + "recordings/" + id + "/transcript.md", files_ / "stored.md");
    EXPECT_EQ(readFile(files_ / "stored.md"), rewritten);
  }
}

// An archive on an exFAT drive, unplugged and plugged in again, which
// numbers its files afresh: the sync after opens none of the recordings'
// files again, and still sends every change of size or time made since.
TEST_F(BucketPassGatewayTest, AnArchiveOnExFatIsNotReadAgainAfterAPlugIn) {
  test::ExFatFileSystem volume;
  if (volume.skipReason()) GTEST_SKIP() << *volume.skipReason();
  config.settings.dataDir = (volume / "Velmora").string();
  config.paths.archive = volume / "Velmora";
  auto storage = pass(*server_);
  record("rec-1");
  record("rec-2");
  sync(storage);
  test::letChangesSettle(volume.root());
  sync(storage);

  ASSERT_TRUE(volume.remount());
  const auto recordings = Archive(config.paths.archive, "UTC").scan().recordings;
  FilesOpened opened(recordings);
  ASSERT_TRUE(opened.watching());
  // Every file opened but the manifests, which each scan after a plug-in reads.
  const auto filesOpened = [&] { return opened.since(Manifest::fileName); };
  const auto pulled = storage.pull(WallClock::system());
  const auto pushed = storage.push(pulled, WallClock::system());
  EXPECT_EQ(pulled.downloaded + pushed.uploaded, 0);
  EXPECT_EQ(filesOpened(), std::set<std::string>{});

  const auto transcript = recordings.at("rec-1").dir / "transcript.md";
  writeFile(transcript, "# words, edited on the drive\n");
  const auto audio = recordings.at("rec-2").dir / "audio.ogg";
  const timespec later[2] = {{::time(nullptr) + 10, 0}, {::time(nullptr) + 10, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, audio.c_str(), later, 0), 0);
  sync(storage);
  storage.client.get(prefix_ + "recordings/rec-1/transcript.md", files_ / "stored.md");
  EXPECT_EQ(readFile(files_ / "stored.md"), "# words, edited on the drive\n");
  EXPECT_EQ(filesOpened(), (std::set<std::string>{"rec-1/transcript.md", "rec-2/audio.ogg"}));
}

// A sync that finds nothing to do changes nothing: no object of the
// folder is written again, and the storage state file stays the very file
// it was. A change still reaches both.
TEST_F(BucketPassGatewayTest, AnUnchangedSyncWritesNeitherTheStorageNorItsStateFile) {
  auto storage = pass(*server_);
  recordTwoAndSettle(&storage);
  const auto stateFile = [&] {
    struct stat info {};
    EXPECT_EQ(::stat(config.paths.storageState().c_str(), &info), 0);
    return std::tuple(info.st_ino, info.st_mtim.tv_sec, info.st_mtim.tv_nsec);
  };
  const auto objects = storage.client.listAll(prefix_);
  const auto written = stateFile();
  const auto state = storageState();

  const auto pulled = storage.pull(WallClock::system());
  const auto pushed = storage.push(pulled, WallClock::system());
  EXPECT_EQ(pulled.downloaded + pushed.uploaded, 0);
  EXPECT_EQ(storage.client.listAll(prefix_), objects);
  EXPECT_EQ(stateFile(), written);
  EXPECT_EQ(storageState(), state);

  record("rec-3");
  sync(storage);
  EXPECT_NE(stateFile(), written);
  EXPECT_TRUE(storageState().recordings.contains("rec-3"));
}

// The push plans from the archive as it is after the pull, not as the
// pull found it: what the sync's other passes made or changed in between
// goes out with it, a moment after the pull's look as much as later. That
// holds for the manifest, which the scan looks at, and for a file only the
// measure looks at, rewritten at its size.
TEST_F(BucketPassGatewayTest, ThePushSendsWhatChangedInTheArchiveSinceThePull) {
  auto storage = pass(*server_);
  record("rec-1");
  sync(storage);
  test::letChangesSettle();
  for (const bool settled : {false, true}) {
    SCOPED_TRACE(settled ? "changed after the pull's look has settled" : "changed at once");
    const auto id = settled ? std::string("rec-3") : std::string("rec-2");
    const auto title = "Edited " + id;
    const auto words = std::string(settled ? "# later\n" : "# first\n");
    const auto pulled = storage.pull(WallClock::system());
    if (settled) test::letChangesSettle();
    record(id);
    const auto folder = Archive(config.paths.archive, "UTC").scan().recordings.at("rec-1").dir.path();
    auto manifest = Archive::readManifest(folder);
    manifest.name = title;
    Archive::writeManifest(manifest, folder);
    ASSERT_EQ(words.size(), readFile(folder / "transcript.md").size());
    writeFile(folder / "transcript.md", words);
    const auto pushed = storage.push(pulled, WallClock::system());
    EXPECT_TRUE(pushed.pushed.contains(id));
    EXPECT_TRUE(pushed.pushed.contains("rec-1"));
    EXPECT_NE(stored("rec-1", ".manifest.json").value_or("").find(title), std::string::npos);
    EXPECT_EQ(stored("rec-1", "transcript.md"), words);
  }
}

// A summary file that comes from the storage with the summary entry the
// other computer made for it is the system's own here too, as one written
// here is: recorded, so that the next summary here does not take it for the
// user's edit. One that comes on its own may be an edit made there, and is
// not; nor is one that comes with a manifest whose summary entry is the same.
TEST_F(BucketPassGatewayTest, ASummaryThatComesWithItsEntryIsTakenForTheSystemsOwn) {
  auto storage = pass(*server_);
  const WrittenSummaries written(config.paths.writtenSummaries());
  const auto put = [&](const std::string& id, const std::string& name, const std::string& bytes) {
    writeFile(files_ / "object", bytes);
    server_->client().put(prefix_ + "recordings/" + id + "/" + name, files_ / "object", "text/plain",
                          S3WriteCondition::none());
  };
  const auto summarised = [](Manifest manifest, const std::string& generatedAt) {
    manifest.summary = SummaryEntry{"Greetings", "summary.md", "anthropic", "claude-x",
                                    std::string(64, 'c'), at(generatedAt)};
    return manifest;
  };
  const auto recordedHere = [&](const std::string& id, const std::string& summary) {
    const auto hashes = written.of(id);
    return hashes && std::ranges::find(*hashes, Digest::sha256Hex(summary)) != hashes->end();
  };
  record("rec-1");
  sync(storage);
  const auto folder = Archive(config.paths.archive, "UTC").scan().recordings.at("rec-1").dir.path();
  const auto withSummary = summarised(Archive::readManifest(folder), "2025-03-02T10:00:00Z");

  const auto withAudio = [](Manifest manifest, const std::string& audio) {
    manifest.audio->bytes = audio.size();
    manifest.audio->sha256 = Digest::sha256Hex(audio);
    return manifest;
  };
  const std::string newAudio = "OggS new audio of rec-1";
  // The summary comes in a pull of derived files, the manifest later with the audio.
  const auto forNewAudio = withAudio(summarised(withSummary, "2025-03-06T10:00:00Z"), newAudio);
  const struct {
    const char* what;
    std::string summary;
    std::optional<Manifest> manifest;
    bool recorded;
  } cases[] = {
      {"a new summary with its entry", "Two people say hello.\n", withSummary, true},
      {"the summary edited there", "Two people say hello, in my words.\n", std::nullopt, false},
      {"edited there with a new title", "Hello, in my words.\n",
       [&] {
         auto retitled = withSummary;
         retitled.title = TitleEntry{"Hello", at("2025-03-03T10:00:00Z")};
         return retitled;
       }(),
       false},
      {"summarised there again", "Two people say hello again.\n",
       summarised(withSummary, "2025-03-04T10:00:00Z"), true},
      {"summarised there for new audio", "Two people say goodbye.\n", forNewAudio, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.manifest && c.manifest->audio->sha256 == forNewAudio.audio->sha256) put("rec-1", "audio.ogg", newAudio);
    put("rec-1", "summary.md", c.summary);
    if (c.manifest) put("rec-1", ".manifest.json", c.manifest->encoded());
    sync(storage);
    const auto pulled = Archive(config.paths.archive, "UTC").scan().recordings.at("rec-1");
    ASSERT_EQ(readFile(pulled.dir / "summary.md"), c.summary);
    EXPECT_EQ(recordedHere("rec-1", c.summary), c.recorded);
  }

  // A recording new here, brought whole with its summary.
  const auto manifest = withAudio(
      summarised(test::audioManifest("rec-2", at("2025-03-05T10:00:00Z")), "2025-03-05T11:00:00Z"),
      "OggS audio of rec-2");
  put("rec-2", "audio.ogg", "OggS audio of rec-2");
  put("rec-2", "summary.md", "A new recording.\n");
  put("rec-2", ".manifest.json", manifest.encoded());
  sync(storage);
  ASSERT_TRUE(Archive(config.paths.archive, "UTC").scan().recordings.contains("rec-2"));
  EXPECT_TRUE(recordedHere("rec-2", "A new recording.\n"));
}

// A sync on an unchanged archive opens none of its files: each manifest is
// vouched for by its stamps, those the scan index kept for a pass that
// starts anew (a later run of the application). A manifest changed while
// only the index vouched for it is read, and its change sent.
TEST_F(BucketPassGatewayTest, AnUnchangedSyncOpensNoFileAndAManifestChangedUnderTheIndexIsRead) {
  recordTwoAndSettle();
  const auto recordings = Archive(config.paths.archive, "UTC").scan().recordings;
  FilesOpened opened(recordings);
  ASSERT_TRUE(opened.watching());
  const auto filesOpened = [&] { return opened.since(); };
  filesOpened();
  {
    auto later = pass(*server_);
    const auto pulled = later.pull(WallClock::system());
    const auto pushed = later.push(pulled, WallClock::system());
    EXPECT_EQ(pulled.downloaded + pushed.uploaded, 0);
    EXPECT_EQ(filesOpened(), std::set<std::string>{});
  }

  const auto folder = recordings.at("rec-1").dir.path();
  auto manifest = Archive::readManifest(folder);
  manifest.name = "Edited while no sync ran";
  Archive::writeManifest(manifest, folder);
  filesOpened();
  auto next = pass(*server_);
  sync(next);
  EXPECT_EQ(filesOpened(), std::set<std::string>{"rec-1/.manifest.json"});
  EXPECT_NE(stored("rec-1", ".manifest.json").value_or("").find("Edited while no sync ran"), std::string::npos);
}

// The push goes on with the storage state the pull left only while no one
// else wrote it: a deletion recorded in between (as the Plaud download
// records one) is published by the same sync.
TEST_F(BucketPassGatewayTest, ADeletionRecordedBetweenThePhasesIsPublishedByThePush) {
  auto storage = pass(*server_);
  // Unchanged since it settled: the pull writes nothing.
  recordTwoAndSettle(&storage);
  const auto pulled = storage.pull(WallClock::system());
  const auto deletedAt = at("2025-05-02T08:30:00Z");
  StateStore(config.paths.state()).update([&](AppState& state) { state.deleted["rec-1"] = deletedAt; });
  BucketPass::recordDeletions({"rec-1"}, deletedAt, config);
  std::filesystem::remove_all(Archive(config.paths.archive, "UTC").scan().recordings.at("rec-1").dir.path());
  storage.push(pulled, WallClock::system());
  EXPECT_TRUE(storage.client.head(prefix_ + "deleted/rec-1.json"));
  EXPECT_FALSE(storageState().pendingTombstones.contains("rec-1"));
  EXPECT_TRUE(stored("rec-2", ".manifest.json"));
}

// Records written by an earlier version, which knew no file identities, are
// checked by the files' hashes once: nothing is sent again, and the records
// then carry the identities.
TEST_F(BucketPassGatewayTest, RecordsOfAnEarlierVersionAreCheckedOnceAndSentNothing) {
  auto storage = pass(*server_);
  record("rec-1");
  sync(storage);
  auto state = storageState();
  for (auto& [name, record] : state.recordings.at("rec-1")) {
    EXPECT_TRUE(record.identity) << name;
    record.identity.reset();
  }
  BucketStateStore(config.paths.storageState()).save(state);
  test::letChangesSettle();
  const auto report = storage.push(storage.pull(WallClock::system()), WallClock::system());
  EXPECT_EQ(report.uploaded, 0);
  EXPECT_EQ(report.downloaded, 0);
  const auto checked = storageState();
  for (const auto& [name, record] : checked.recordings.at("rec-1")) EXPECT_TRUE(record.identity) << name;
}

// An upload whose answer a kill lost left no record of the version sent:
// found in the storage as it was sent, it is this computer's own, and the
// user's next edit is pushed over it, not taken for a conflict that would
// put the edit in the Trash and bring the sent version back.
TEST_F(BucketPassGatewayTest, AnEditAfterAnUploadWhoseAnswerWasLostIsPushedNotTrashed) {
  auto storage = pass(*server_);
  std::vector<std::filesystem::path> trashed;
  storage.trash = Trash([&](const std::filesystem::path& item) {
    trashed.push_back(item);
    std::filesystem::remove_all(item);
  });
  record("rec-1");
  const auto sync = [&] { return storage.push(storage.pull(WallClock::system()), WallClock::system()); };
  ASSERT_TRUE(sync().pushed.contains("rec-1"));
  const auto transcript =
      Archive(config.paths.archive, "UTC").scan().recordings.at("rec-1").dir / "transcript.md";
  const auto key = prefix_ + "recordings/rec-1/transcript.md";

  writeFile(transcript, "# words, edited once\n");
  struct stat status {};
  ASSERT_EQ(::stat(transcript.c_str(), &status), 0);
  BucketStateStore(config.paths.storageState()).update(config.storagePlace(), [&](BucketState& state) {
    state.send("rec-1", "transcript.md",
               BucketState::FileRecord{"", Digest::sha256HexOfFile(transcript), status.st_size,
                                       status.st_mtim.tv_sec * 1000 + status.st_mtim.tv_nsec / 1'000'000});
  });
  storage.client.put(key, transcript, "text/markdown", S3WriteCondition::none());
  writeFile(transcript, "# words, edited twice\n");

  const auto pulled = storage.pull(WallClock::system());
  EXPECT_EQ(pulled.conflicts, 0);
  storage.push(pulled, WallClock::system());
  EXPECT_TRUE(trashed.empty());
  EXPECT_EQ(readFile(transcript), "# words, edited twice\n");
  storage.client.get(key, files_ / "stored.md");
  EXPECT_EQ(readFile(files_ / "stored.md"), "# words, edited twice\n");
  EXPECT_TRUE(storageState().sending.empty());
}

// One damaged record costs that record only: the other recordings keep
// theirs, and the edit made here of the recording whose record was lost
// stays and is sent, while the storage's version goes to the Trash. The
// sync says that the state file had to be repaired, once.
TEST_F(BucketPassGatewayTest, ADamagedRecordCostsThatRecordAndNoEditMadeHere) {
  // The size of rec-1's transcript record, taken out and replaced.
  const auto damageRecord = [](std::string_view replacement) {
    return [replacement](std::string& text) {
      const auto record = text.find("\"transcript.md\"", text.find("\"rec-1\": {"));
      const auto size = text.find("\"size\": ", record) + std::string_view("\"size\": ").size();
      text.replace(size - 2, text.find(',', size) - size + 2, replacement);
    };
  };
  struct Case {
    std::string name;
    std::function<void(std::string&)> damage;
    // The records that survive of rec-1 and rec-2, and what goes to the Trash.
    std::size_t kept1, kept2;
    std::vector<std::string> trashed;
  };
  const auto retitled = at("2025-03-02T10:00:00Z");
  const Case cases[] = {
      {"a value of the wrong type", damageRecord(": \"8\""), 2, 3, {"# words\n"}},
      {"one bad byte", damageRecord("\x01 8"), 2, 3, {"# words\n"}},
      // Nothing left to tell which recordings had records: all of them count as lost.
      {"NUL bytes",
       [](std::string& text) { text.assign(text.size(), '\0'); },
       0,
       0,
       {"# words\n", "# words\n"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    config = Config::defaults(dir / c.name / "home", dir / c.name / "support");
    auto storage = pass(*server_, c.name.substr(0, 5) + "/");
    std::vector<std::string> trashed;
    storage.trash = Trash([&](const std::filesystem::path& item) {
      trashed.push_back(readFile(item));
      std::filesystem::remove_all(item);
    });
    record("rec-1");
    record("rec-2");
    sync(storage);
    const auto scan = Archive(config.paths.archive, "UTC").scan();
    for (const auto& id : {"rec-1", "rec-2"})
      writeFile(scan.recordings.at(id).dir / "transcript.md", std::string("# edited here: ") + id + "\n");
    const auto folder = scan.recordings.at("rec-1").dir;
    auto manifest = Archive::readManifest(folder);
    ASSERT_TRUE(manifest.setTitle("Retitled here", retitled));
    Archive::writeManifest(manifest, folder);

    auto text = readFile(config.paths.storageState());
    c.damage(text);
    writeFile(config.paths.storageState(), text);
    const auto salvaged = storageState().recordings;
    EXPECT_EQ(salvaged.contains("rec-1") ? salvaged.at("rec-1").size() : 0, c.kept1);
    EXPECT_EQ(salvaged.contains("rec-2") ? salvaged.at("rec-2").size() : 0, c.kept2);

    const auto pulled = storage.pull(WallClock::system());
    const auto pushed = storage.push(pulled, WallClock::system());
    // The storage's manifest of a recording whose records are all lost goes
    // to the Trash beside its transcript; the one retitled here stays.
    std::vector<std::string> trashedTexts;
    for (const auto& item : trashed)
      if (!item.starts_with("{")) trashedTexts.push_back(item);
    EXPECT_EQ(trashedTexts, c.trashed);
    EXPECT_EQ(trashed.size() - trashedTexts.size(), c.kept1 == 0 ? 1u : 0u);
    EXPECT_EQ(Archive::readManifest(folder).displayTitle(), "Retitled here");
    std::filesystem::create_directories(files_ / c.name);
    storage.client.get(prefix_ + c.name.substr(0, 5) + "/recordings/rec-1/.manifest.json",
                       files_ / c.name / ".manifest.json");
    EXPECT_EQ(Archive::readManifest(files_ / c.name).displayTitle(), "Retitled here");
    for (const auto& id : {"rec-1", "rec-2"}) {
      const auto edit = std::string("# edited here: ") + id + "\n";
      EXPECT_EQ(readFile(scan.recordings.at(id).dir / "transcript.md"), edit);
      storage.client.get(prefix_ + c.name.substr(0, 5) + "/recordings/" + id + "/transcript.md",
                         files_ / "stored.md");
      EXPECT_EQ(readFile(files_ / "stored.md"), edit);
    }
    EXPECT_TRUE(pulled.stateRepaired);
    const BucketPhaseSummary told(pulled, pushed);
    EXPECT_EQ(told.counts.at("storage_state_repaired"), 1);
    ASSERT_TRUE(told.incomplete);
    EXPECT_NE(told.incomplete->find("the storage state file was damaged and has been repaired"),
              std::string::npos);

    const auto again = storage.pull(WallClock::system());
    EXPECT_FALSE(again.stateRepaired);
    EXPECT_EQ(again.uploaded + again.downloaded + again.conflicts, 0);
    EXPECT_FALSE(
        std::filesystem::exists(config.paths.storageState().parent_path() / "storage-state.repair.json"));
  }
}

// An upload whose answer the network lost is sent again, and the storage
// refuses the repeat as written meanwhile: the version there is the one
// sent, this computer's own, taken in the same sync.
TEST_F(BucketPassGatewayTest, AnUploadWhoseAnswerWasLostIsTakenForItsOwnInTheSameSync) {
  auto storage = pass(*server_);
  record("rec-1");
  bool lost = false;
  storage.client =
      server_->client(WallClock::system(), S3Client::Multipart::standard, std::nullopt,
                      std::make_shared<test::LosingTransport>(
                          CurlTransport::storage(),
                          [&](const HTTPRequest& request) {
                            if (lost || request.method != "PUT" || !request.url.ends_with("/audio.ogg"))
                              return false;
                            lost = true;
                            return true;
                          },
                          TransportError::Kind::timeout));

  const auto pushed = storage.push(storage.pull(WallClock::system()), WallClock::system());
  ASSERT_TRUE(lost);
  EXPECT_TRUE(pushed.failures.empty());
  EXPECT_TRUE(pushed.pushed.contains("rec-1"));
  EXPECT_EQ(pushed.changedMeanwhile, 0);
  EXPECT_FALSE(log.contains("written by another device meanwhile"));
  EXPECT_TRUE(log.contains("rec-1: the storage's answer to an upload was lost; the object is this one"));
  EXPECT_TRUE(storageState().sending.empty());
  storage.client = server_->client();
  const auto again = storage.push(storage.pull(WallClock::system()), WallClock::system());
  EXPECT_EQ(again.uploaded + again.downloaded + again.conflicts, 0);
}

TEST_F(BucketPassGatewayTest, TheInboxFileOfADeletedRecordingIsDeleted) {
  auto storage = pass(*server_);
  // The first sync makes the folder this system's.
  ASSERT_FALSE(storage.pull(WallClock::system()).problem);
  writeFile(files_ / "talk.mp3", "ID3 talk");
  const auto inboxKey = prefix_ + "inbox/talk.mp3";
  const auto upload =
      storage.client.put(inboxKey, files_ / "talk.mp3", "audio/mpeg", S3WriteCondition::none());
  const auto id = BucketInbox::id("inbox/talk.mp3", upload.etag);
  writeFile(files_ / "tombstone", BucketTombstone{at("2025-05-01T00:00:00Z")}.encoded());
  storage.client.put(prefix_ + "deleted/" + id + ".json", files_ / "tombstone", "application/json",
                     S3WriteCondition::none());

  const auto pushed = storage.push(storage.pull(WallClock::system()), WallClock::system());
  EXPECT_FALSE(pushed.skipped);
  EXPECT_EQ(pushed.inboxDeleted, 1);
  EXPECT_FALSE(storage.client.head(inboxKey));
}

TEST_F(BucketPassGatewayTest, SpeakerNamesAreNeverWrittenOverASettingsFileThatCannotBeRead) {
  const auto storage = pass(*server_);
  storage.pull(WallClock::system());
  writeFile(files_ / "names.json", "{\"spk-1\": \"Ada\"}\n");
  storage.client.put(prefix_ + "settings/speaker-names.json", files_ / "names.json", "application/json",
                     S3WriteCondition::none());
  writeFile(config.paths.settingsFile, "{ not json");

  const auto report = storage.pull(WallClock::system());
  EXPECT_FALSE(report.speakerNamesChanged);
  EXPECT_EQ(readFile(config.paths.settingsFile), "{ not json");
  EXPECT_FALSE(log.starting("speaker names not pulled: ").empty());
  EXPECT_FALSE(storageState().speakerNames);

  // Readable again: the names arrive, beside what the file holds.
  std::filesystem::remove(config.paths.settingsFile);
  EXPECT_TRUE(storage.pull(WallClock::system()).speakerNamesChanged);
  EXPECT_NE(readFile(config.paths.settingsFile).find("Ada"), std::string::npos);
}

// The pass's configuration was loaded before the user saved settings beside
// the sync: the pulled names join what the file holds now, nothing older.
TEST_F(BucketPassGatewayTest, PulledSpeakerNamesJoinWhatTheSettingsFileHoldsNow) {
  const auto storage = pass(*server_);
  storage.pull(WallClock::system());
  writeFile(files_ / "names.json", "{\"spk-1\": \"Ada\"}\n");
  storage.client.put(prefix_ + "settings/speaker-names.json", files_ / "names.json", "application/json",
                     S3WriteCondition::none());
  auto saved = config.settings;
  saved.intervalMinutes = 42;
  saved.transcription.speakerNames = {{"spk-2", "Bob"}};
  SettingsStore::write(saved, config.paths.settingsFile, config.paths.userHome);

  EXPECT_TRUE(storage.pull(WallClock::system()).speakerNamesChanged);
  const auto written = SettingsStore::read(config.paths.settingsFile, SettingsStore::IfMissing::fail);
  EXPECT_EQ(written->intervalMinutes, 42);
  EXPECT_EQ(written->transcription.speakerNames,
            (BucketSpeakerNames::Names{{"spk-1", "Ada"}, {"spk-2", "Bob"}}));
}

// The names this computer stored reach the storage, but the answer is lost;
// the user renames a speaker again before the next sync, which finds its
// own names as the storage's: the newer name stays and travels.
TEST_F(BucketPassGatewayTest, ARenameAfterNamesWhoseAnswerWasLostIsKept) {
  auto storage = pass(*server_);
  ASSERT_NO_FATAL_FAILURE(storeNamesLosingTheLastAnswer(storage));
  saveNames({{"spk-1", "Ada King"}});

  sync(storage);
  const auto written = SettingsStore::read(config.paths.settingsFile, SettingsStore::IfMissing::fail);
  EXPECT_EQ(written->transcription.speakerNames, (BucketSpeakerNames::Names{{"spk-1", "Ada King"}}));
  storage.client.get(prefix_ + "settings/speaker-names.json", files_ / "names.json");
  EXPECT_EQ(BucketSpeakerNames::decode(readFile(files_ / "names.json")),
            (BucketSpeakerNames::Names{{"spk-1", "Ada King"}}));
}

// The names stored here, whose answer was lost, reach another computer,
// which stores its merge of them with a name of its own: a rename made here
// since is kept, and the other computer's name comes in.
TEST_F(BucketPassGatewayTest, ARenameAfterNamesAnotherComputerMergedSinceIsKept) {
  auto storage = pass(*server_);
  ASSERT_NO_FATAL_FAILURE(storeNamesLosingTheLastAnswer(storage));
  writeFile(files_ / "merged.json",
            BucketSpeakerNames::encoded({{"spk-1", "Ada Lovelace"}, {"spk-2", "Charles Babbage"}}));
  storage.client.put(prefix_ + "settings/speaker-names.json", files_ / "merged.json", "application/json",
                     S3WriteCondition::none());
  saveNames({{"spk-1", "Ada King"}});

  sync(storage);
  const BucketSpeakerNames::Names expected{{"spk-1", "Ada King"}, {"spk-2", "Charles Babbage"}};
  EXPECT_EQ(SettingsStore::read(config.paths.settingsFile, SettingsStore::IfMissing::fail)
                ->transcription.speakerNames,
            expected);
  storage.client.get(prefix_ + "settings/speaker-names.json", files_ / "names.json");
  EXPECT_EQ(BucketSpeakerNames::decode(readFile(files_ / "names.json")), expected);
}

TEST_F(BucketPassGatewayTest, APhaseEndsWhenItsTimeIsUsedAndTheNextSyncsDoTheRest) {
  for (const auto& id : {"rec-1", "rec-2", "rec-3"}) record(id);
  auto storage = pass(*server_);
  // Reports come from the steps' threads too.
  std::mutex guard;
  // Each action takes 500 s of this clock: two fit in a phase's budget.
  Timestamp now = at("2025-05-02T08:00:00Z");
  const WallClock clock([&] {
    const std::lock_guard lock(guard);
    return now;
  });
  int total = 0;
  storage.progress = ProgressReporter([&](const PassProgress& step) {
    const std::lock_guard lock(guard);
    total = step.total;
    if (step.recordingID && !step.bytes) now = now + std::chrono::seconds(500);
  });

  const auto first = storage.push(storage.pull(clock), clock);
  EXPECT_EQ(first.waiting, total - 2);
  EXPECT_GT(first.waiting, 0);
  EXPECT_FALSE(first.problem);
  EXPECT_FALSE(first.cancelled);
  EXPECT_TRUE(log.has("storage: time budget used or stop asked; the rest waits for the next run"));
  EXPECT_EQ(lastSuccess(), now);

  // The budget counts from each phase's own start: every later sync goes on.
  auto uploaded = first.uploaded;
  for (int sync = 0; sync < 5; ++sync) {
    const auto next = storage.push(storage.pull(clock), clock);
    uploaded += next.uploaded;
    if (next.waiting == 0) break;
  }
  EXPECT_EQ(uploaded, 9);
  EXPECT_EQ(storage.client.listAll(prefix_ + "recordings/").size(), 9u);
}

TEST_F(BucketPassGatewayTest, AStopEndsAPhaseAsDoneWhileACancelledPullWritesNothing) {
  for (const auto& id : {"rec-1", "rec-2"}) record(id);
  auto storage = pass(*server_);
  storage.stop = StopRequest([] { return true; });
  const auto pulled = storage.pull(WallClock::system());
  ASSERT_TRUE(pulled.listing);
  EXPECT_FALSE(pulled.cancelled);
  const auto pushed = storage.push(pulled, WallClock::system());
  EXPECT_FALSE(pushed.skipped);
  EXPECT_EQ(pushed.uploaded, 0);
  EXPECT_GE(pushed.waiting, 2);
  EXPECT_FALSE(pushed.cancelled);
  EXPECT_TRUE(storage.client.listAll(prefix_ + "recordings/").empty());
  const auto succeeded = lastSuccess();
  ASSERT_TRUE(succeeded);

  const auto stateBefore = readFile(config.paths.storageState());
  const auto objectsBefore = storage.client.listAll(prefix_).size();
  std::stop_source cancel;
  cancel.request_stop();
  storage.stop = StopRequest::none();
  storage.cancel = cancel.get_token();
  const auto cancelled = storage.pull(WallClock::fixed(at("2030-01-01T00:00:00Z")));
  EXPECT_TRUE(cancelled.cancelled);
  EXPECT_TRUE(storage.push(cancelled, WallClock::system()).skipped);
  EXPECT_EQ(lastSuccess(), succeeded);
  EXPECT_EQ(readFile(config.paths.storageState()), stateBefore);
  EXPECT_EQ(storage.client.listAll(prefix_).size(), objectsBefore);
}

TEST_F(BucketPassGatewayTest, AKeyRefusedByTheStorageEndsThePhaseAndPausesTheStorage) {
  for (const auto& id : {"rec-1", "rec-2", "rec-3"}) record(id);
  pass(*server_).pull(WallClock::system());
  const auto readOnly = test::S3Server::gatewayReadOnly();
  if (!readOnly) GTEST_SKIP() << "no read-only key for the S3 gateway";
  auto storage = pass(*readOnly);

  const auto pushed = storage.push(storage.pull(WallClock::system()), WallClock::system());
  EXPECT_EQ(pushed.problem, BucketCheck::keyRejected());
  EXPECT_TRUE(pushed.failures.empty());
  EXPECT_EQ(pushed.uploaded, 0);
  EXPECT_EQ(StateStore(config.paths.state()).load().storage.paused, StoragePause::key);
  EXPECT_TRUE(storage.client.listAll(prefix_ + "recordings/").empty());
  // The next pull asks nothing until a new key is stored.
  EXPECT_TRUE(storage.pull(WallClock::system()).skipped);
}

// Against a storage on 127.0.0.1 whose answers the test writes.
class BucketPassLocalTest : public ::testing::Test {
protected:
  BucketPass pass(const test::FakeStorage& storage) {
    const auto server = storage.server();
    config.settings.storage = {true, server.endpoint, server.region, server.bucket, "velmora/", true};
    std::filesystem::create_directories(config.paths.appSupport);
    return BucketPass(config, server.client(), Trash([](const std::filesystem::path&) {}), "UTC");
  }

  // An empty folder, whose marker it takes.
  static void emptyFolder(const test::Seen& seen, std::size_t, httplib::Response& response) {
    response.status = 200;
    if (seen.method == "PUT")
      response.set_header("ETag", "\"marker-1\"");
    else
      response.set_content("<ListBucketResult></ListBucketResult>", "application/xml");
  }

  test::TempDir dir;
  test::TempDir temporary;
  Config config = Config::defaults(dir / "home", dir / "support");
  test::LogCapture log;
};

TEST_F(BucketPassLocalTest, AStopBetweenPagesOfTheListingLeavesEverythingForTheNextSync) {
  test::FakeStorage storage([](const test::Seen&, std::size_t index, httplib::Response& response) {
    response.set_content("<ListBucketResult><IsTruncated>true</IsTruncated><NextContinuationToken>t" +
                             std::to_string(index) + "</NextContinuationToken></ListBucketResult>",
                         "application/xml");
  });
  auto storagePass = pass(storage);
  storagePass.stop = StopRequest([] { return true; });
  const auto pulled = storagePass.pull(WallClock::system());
  EXPECT_EQ(storage.seen().size(), 1u);
  EXPECT_FALSE(pulled.listing);
  EXPECT_FALSE(pulled.problem);
  EXPECT_FALSE(pulled.cancelled);
  EXPECT_TRUE(storagePass.push(pulled, WallClock::system()).skipped);
  EXPECT_TRUE(
      log.has("storage: time budget used or stop asked while listing; the rest waits for the next run"));
}

// Not a sync failing for ever with a storage out of reach: the phase says
// which file cannot be read, why, and what to do.
TEST_F(BucketPassLocalTest, AStorageStateThatCannotBeReadUntilTheUserActsStopsThePhaseSayingWhatToDo) {
  test::FakeStorage storage(emptyFolder);
  auto storagePass = pass(storage);
  // A link to itself: opening it fails, as a file left by a run as another user or an I/O error would.
  if (!test::volumeHoldsLinks(config.paths.appSupport)) GTEST_SKIP() << "the volume holds no links";
  std::filesystem::create_symlink(config.paths.storageState(), config.paths.storageState());

  const auto pulled = storagePass.pull(WallClock::system());
  ASSERT_TRUE(pulled.problem);
  EXPECT_EQ(pulled.problem->kind(), BucketCheck::Kind::stateUnreadable);
  const auto sentence = pulled.incomplete();
  ASSERT_TRUE(sentence);
  for (const auto& part : {config.paths.storageState().string(), FileSystemError("open", ELOOP).description(),
                           std::string("make it readable by this user again, or move it away")})
    EXPECT_NE(sentence->find(part), std::string::npos) << *sentence;
  EXPECT_TRUE(storage.seen().empty());
  EXPECT_TRUE(std::filesystem::is_symlink(config.paths.storageState()));
  EXPECT_EQ(test::entryNames(config.paths.appSupport),
            (std::set<std::string>{"state.json", "storage-state.json", "storage.tmp"}));
  EXPECT_TRUE(storagePass.push(pulled, WallClock::system()).skipped);
  EXPECT_FALSE(StateStore(config.paths.state()).load().storage.lastSuccessAt);
}

TEST_F(BucketPassLocalTest, APullClearsWhatAKilledSyncLeft) {
  test::FakeStorage storage(emptyFolder);
  auto storagePass = pass(storage);
  const auto temporaryFolder = config.paths.storageTemporary();
  std::filesystem::create_directories(temporaryFolder / "velmora-part-1");
  for (const auto& file : {temporaryFolder / "rec-1.manifest.json.part", temporaryFolder / "velmora-part-1/x",
                           config.paths.appSupport / ".storage-state.json.tmp-0badf00d"})
    writeFile(file, "left by a kill");
  // Both times: FUSE's exFAT ignores a modification time set alone.
  const auto setTimes = [](const std::filesystem::path& file, std::time_t at) {
    const timespec times[2] = {{at, 0}, {at, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
  };
  for (const auto& entry : std::filesystem::directory_iterator(temporaryFolder))
    setTimes(entry.path(), ::time(nullptr) - 3600);
  // Made after the sync began, by a diagnostics run: left to it.
  writeFile(temporaryFolder / "probe.json", "in use");
  setTimes(temporaryFolder / "probe.json", ::time(nullptr) + 3600);
  writeFile(config.paths.appSupport / ".state.json.tmp-0badf00d", "not the storage's");

  EXPECT_FALSE(storagePass.pull(WallClock::system()).problem);
  EXPECT_EQ(test::entryNames(temporaryFolder), std::set<std::string>{"probe.json"});
  EXPECT_FALSE(std::filesystem::exists(config.paths.appSupport / ".storage-state.json.tmp-0badf00d"));
  EXPECT_TRUE(std::filesystem::exists(config.paths.appSupport / ".state.json.tmp-0badf00d"));
}

// A deletion made while the copy is off waits as a pending tombstone, to
// travel once the copy is on; without a place to send it to, nothing is kept.
TEST_F(BucketPassLocalTest, DeletionsAreRecordedForThePlaceTheSettingsNameOnOrOff) {
  struct Case {
    const char* name;
    bool enabled;
    const char* endpoint;
    const char* bucket;
    bool recorded;
  };
  const Case cases[] = {{"on", true, "https://s3.test", "notes", true},
                        {"off", false, "https://s3.test", "notes", true},
                        {"no endpoint", false, " ", "notes", false},
                        {"no bucket", true, "https://s3.test", "", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove_all(config.paths.appSupport);
    config.settings.storage = {c.enabled, c.endpoint, "auto", c.bucket, "velmora/", true};
    BucketPass::recordDeletions({"rec-1", "bad id"}, at("2025-05-02T08:30:00Z"), config);
    const auto stored = BucketStateStore(config.paths.storageState()).load(config.storagePlace());
    EXPECT_EQ(std::filesystem::exists(config.paths.storageState()), c.recorded);
    if (c.recorded) {
      EXPECT_EQ(stored.pendingTombstones,
                (std::map<std::string, Timestamp>{{"rec-1", at("2025-05-02T08:30:00Z")}}));
    }
  }
}

} // namespace
} // namespace velmora
