#include "core/bucket/BucketFiles.h"
#include "core/bucket/BucketPass.h"
#include "core/bucket/BucketStateStore.h"
#include "core/foundation/Digest.h"
#include "core/foundation/JobPhase.h"
#include "core/foundation/SerdeJSON.h"
#include "core/settings/StateStore.h"

#include "../s3/S3TestSupport.h"
#include "BucketTestSupport.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <stop_token>

namespace velmora {
namespace {

using test::readFile;
using test::writeFile;

constexpr int recordingCount = 12;

// Two computers syncing many recordings through one folder of the real
// gateway, with the storage pass moving several files at once.
class BucketPassTransfersTest : public test::S3ServerTest {
protected:
  struct Computer {
    test::TempDir dir;
    Config config = Config::defaults(dir / "home", dir / "support");

    std::filesystem::path archive() const { return config.paths.archive; }
    BucketState stored() const {
      return BucketStateStore(config.paths.storageState()).load(config.storagePlace());
    }
  };

  void SetUp() override { useServer(test::S3Server::gateway(), "no S3 gateway started"); }

  BucketPass pass(Computer& computer) {
    computer.config.settings.storage = {true, server_->endpoint, server_->region, server_->bucket, prefix_,
                                        true};
    std::filesystem::create_directories(computer.config.paths.appSupport);
    return BucketPass(computer.config, server_->client(), Trash([](const std::filesystem::path&) {}), "UTC");
  }
  // As above, with what goes to the Trash kept in `trashed`, by content.
  BucketPass passKeepingTrash(Computer& computer, std::vector<std::string>& trashed) {
    auto storage = pass(computer);
    storage.trash = Trash([&trashed](const std::filesystem::path& item) {
      trashed.push_back(readFile(item));
      std::filesystem::remove(item);
    });
    return storage;
  }
  static BucketPassReport sync(const BucketPass& storage) {
    return storage.push(storage.pull(WallClock::system()), WallClock::system());
  }

  // The recording of `manifest` on `computer`, with `files` by name, among
  // them its audio "audio.ogg", which the manifest names by size and hash.
  // Returns the manifest as written.
  static Manifest recordOne(const Computer& computer, Manifest manifest,
                            const std::map<std::string, std::string>& files) {
    Archive(computer.archive(), "UTC")
        .createFolder(manifest.id, manifest.startAt, [&](const std::filesystem::path& folder) {
          for (const auto& [name, content] : files) writeFile(folder / name, content);
          manifest.audio->bytes = readFile(folder / "audio.ogg").size();
          manifest.audio->sha256 = Digest::sha256HexOfFile(folder / "audio.ogg");
          Archive::writeManifest(manifest, folder);
        });
    return manifest;
  }

  // Recordings with audio of some hundred kilobytes, a transcript and the manifest.
  static void record(const Computer& computer) {
    const Archive archive(computer.archive(), "UTC");
    for (int index = 0; index < recordingCount; ++index) {
      const auto id = fmt::format("rec-{:02}", index);
      auto manifest = test::withTranscript(
          test::audioManifest(id, Timestamp::fromParts(1'740'000'000 + index * 3600, 0)));
      archive.createFolder(id, manifest.startAt, [&](const std::filesystem::path& folder) {
        writeFile(folder / "audio.ogg", std::string(200'000 + index, static_cast<char>('a' + index)));
        manifest.audio->bytes = readFile(folder / "audio.ogg").size();
        manifest.audio->sha256 = Digest::sha256HexOfFile(folder / "audio.ogg");
        writeFile(folder / "transcript.md", "# words of " + id + "\n");
        Archive::writeManifest(manifest, folder);
      });
    }
  }

  static std::filesystem::path folderOf(const Computer& computer, const std::string& id) {
    return Archive(computer.archive(), "UTC").scan().recordings.at(id).dir;
  }

  // Every file of the archive's recordings by "ID/name", with its content.
  static std::map<std::string, std::string> contents(const Computer& computer) {
    std::map<std::string, std::string> files;
    for (const auto& [id, recording] : Archive(computer.archive(), "UTC").scan().recordings)
      for (const auto& entry : std::filesystem::directory_iterator(recording.dir))
        files[id + "/" + entry.path().filename().string()] = readFile(entry.path());
    return files;
  }
  static std::map<std::string, std::string> without(std::map<std::string, std::string> files,
                                                    const std::string& id) {
    std::erase_if(files, [&](const auto& entry) { return entry.first.starts_with(id + "/"); });
    return files;
  }

  // The version of each file the state records, by "ID/name": its ETag and hash.
  static std::map<std::string, std::pair<std::string, std::string>> versions(const BucketState& state) {
    std::map<std::string, std::pair<std::string, std::string>> recorded;
    for (const auto& [id, records] : state.recordings)
      for (const auto& [name, record] : records) recorded[id + "/" + name] = {record.etag, record.sha256};
    return recorded;
  }

  // The recordings whose manifest is in the storage while a file it names is not.
  std::set<std::string> manifestsAheadOfTheirFiles() const {
    std::map<std::string, std::set<std::string>> objects;
    const auto folder = prefix_ + "recordings/";
    for (const auto& entry : server_->client().listAll(folder)) {
      const auto path = entry.key.substr(folder.size());
      objects[path.substr(0, path.find('/'))].insert(path.substr(path.find('/') + 1));
    }
    std::set<std::string> ahead;
    for (const auto& [id, names] : objects)
      if (names.contains(".manifest.json") &&
          (!names.contains("audio.ogg") || !names.contains("transcript.md")))
        ahead.insert(id);
    return ahead;
  }

  // The recordings whose manifest in the storage binds a file by a hash
  // that the storage's object of that name does not declare.
  std::set<std::string> manifestsBindingOtherVersions() const {
    const auto client = server_->client();
    const auto folder = prefix_ + "recordings/";
    constexpr std::string_view manifestName = "/.manifest.json";
    std::set<std::string> ids;
    for (const auto& entry : client.listAll(folder)) {
      if (!entry.key.ends_with(manifestName)) continue;
      const auto id = entry.key.substr(folder.size(), entry.key.size() - folder.size() - manifestName.size());
      client.get(entry.key, files_ / "manifest.json");
      const auto manifest = SerdeJSON::decode<Manifest>(readFile(files_ / "manifest.json"));
      for (const auto& [name, sha256] : BucketFiles::boundHashes(manifest)) {
        const auto head = client.head(folder + id + "/" + name);
        if (!head || head->declaredSHA256 != sha256) ids.insert(id);
      }
    }
    return ids;
  }

  Computer here;
  Computer there;
};

TEST_F(BucketPassTransfersTest, ManyRecordingsPushedSideBySideArriveThereWhole) {
  record(here);
  const auto pushed = sync(pass(here));
  EXPECT_TRUE(pushed.failures.empty());
  EXPECT_EQ(pushed.uploaded, 3 * recordingCount);
  EXPECT_EQ(pushed.pushed.size(), static_cast<std::size_t>(recordingCount));
  const auto stored = here.stored();
  EXPECT_EQ(stored.recordings.size(), static_cast<std::size_t>(recordingCount));
  for (const auto& [id, records] : stored.recordings) EXPECT_EQ(records.size(), 3u) << id;
  EXPECT_TRUE(stored.uploads.empty());

  const auto pulled = pass(there).pull(WallClock::system());
  EXPECT_TRUE(pulled.failures.empty());
  EXPECT_EQ(pulled.downloaded, 3 * recordingCount);
  EXPECT_EQ(contents(there), contents(here));
  EXPECT_EQ(versions(there.stored()), versions(stored));
  // Nothing is left to move either way.
  EXPECT_EQ(sync(pass(here)).uploaded, 0);
  const auto again = sync(pass(there));
  EXPECT_EQ(again.uploaded + again.downloaded, 0);
}

// A recording whose audio in the storage is not the one its manifest binds
// fails alone; the transfers beside it go on and land whole.
TEST_F(BucketPassTransfersTest, AFailedTransferAmongSeveralFailsOnlyItsRecording) {
  record(here);
  sync(pass(here));
  writeFile(files_ / "other.ogg", "OggS other audio");
  const auto storage = pass(there);
  storage.client.put(prefix_ + "recordings/rec-03/audio.ogg", files_ / "other.ogg", "audio/ogg",
                     S3WriteCondition::none());

  const auto pulled = storage.pull(WallClock::system());
  ASSERT_EQ(pulled.failures.size(), 1u);
  EXPECT_EQ(pulled.failures[0].id, "rec-03");
  EXPECT_EQ(pulled.failures[0].error, "a downloaded file does not match its hash");
  EXPECT_EQ(pulled.notPulled, std::set<std::string>{"rec-03"});
  EXPECT_EQ(pulled.downloaded, 3 * (recordingCount - 1));
  EXPECT_EQ(contents(there), without(contents(here), "rec-03"));
  EXPECT_TRUE(Archive(there.archive(), "UTC").stagingFolders().empty());
  EXPECT_FALSE(there.stored().recordings.contains("rec-03"));
}

// Cancelled while several uploads are under way: no manifest in the storage
// names a file that is not there, and the next sync finishes the copy.
TEST_F(BucketPassTransfersTest, ACancelledPushLeavesNoManifestAheadOfItsFilesAndTheNextSyncFinishes) {
  record(here);
  auto storage = pass(here);
  std::stop_source cancel;
  storage.cancel = cancel.get_token();
  storage.progress = ProgressReporter([&](const PassProgress& progress) {
    if (progress.phase == JobPhase::pushingToStorage && progress.done >= 3) cancel.request_stop();
  });
  const auto cancelled = sync(storage);
  EXPECT_TRUE(cancelled.cancelled);
  EXPECT_TRUE(cancelled.failures.empty());
  EXPECT_LT(cancelled.uploaded, 3 * recordingCount);
  EXPECT_TRUE(manifestsAheadOfTheirFiles().empty());
  EXPECT_TRUE(here.stored().uploads.empty());

  const auto finished = sync(pass(here));
  EXPECT_TRUE(finished.failures.empty());
  EXPECT_FALSE(finished.cancelled);
  EXPECT_TRUE(manifestsAheadOfTheirFiles().empty());
  EXPECT_EQ(here.stored().recordings.size(), static_cast<std::size_t>(recordingCount));
  const auto pulled = pass(there).pull(WallClock::system());
  EXPECT_TRUE(pulled.failures.empty());
  EXPECT_EQ(contents(there), contents(here));
}

} // namespace
} // namespace velmora

namespace velmora {
namespace {

// The storage holds another computer's raw transcript of a recording, whose
// manifest did not follow (that push was cut short), and this computer's
// own raw transcript has no record: a compare that only a pull carries out.
// The push leaves the manifest that binds this computer's version back.
TEST_F(BucketPassTransfersTest, AManifestWaitsWhileARawTranscriptItBindsIsStillToBeCompared) {
  auto manifest = recordOne(
      here, test::withTranscript(test::audioManifest("rec-1", Timestamp::fromParts(1'740'000'000, 0))),
      {{"audio.ogg", "OggS audio"}, {"transcript.md", "# words\n"}});
  EXPECT_EQ(sync(pass(here)).pushed, std::set<std::string>{"rec-1"});

  writeFile(files_ / "theirs.json", R"({"words":["theirs"]})");
  server_->client().put(prefix_ + "recordings/rec-1/.transcript.json", files_ / "theirs.json",
                        "application/json", S3WriteCondition::newObject());
  BucketPassReport pulled(BucketPhase::pull);
  pulled.listing = BucketLayout(prefix_).read(server_->client().listAll(prefix_));
  const auto folder = folderOf(here, "rec-1");
  writeFile(folder / ".transcript.json", R"({"words":["mine!!"]})");
  manifest.transcript->transcriptSHA256 = Digest::sha256HexOfFile(folder / ".transcript.json");
  Archive::writeManifest(manifest, folder);

  const auto pushed = pass(here).push(pulled, WallClock::system());
  EXPECT_TRUE(pushed.failures.empty());
  EXPECT_TRUE(pushed.pushed.empty());
  EXPECT_EQ(manifestsBindingOtherVersions(), std::set<std::string>{});

  // Nor does a pull put the storage's raw transcript beside the manifest
  // that binds this computer's: the recording stays one version, and that
  // version goes up over the transcript no manifest bound.
  std::vector<std::string> trashed;
  const auto synced = sync(passKeepingTrash(here, trashed));
  EXPECT_TRUE(synced.failures.empty());
  EXPECT_EQ(synced.conflicts, 0);
  EXPECT_TRUE(trashed.empty());
  EXPECT_EQ(readFile(folder / ".transcript.json"), R"({"words":["mine!!"]})");
  EXPECT_EQ(Archive::readManifest(folder).transcript->transcriptSHA256,
            Digest::sha256HexOfFile(folder / ".transcript.json"));
  EXPECT_TRUE(synced.pushed.contains("rec-1"));
  EXPECT_EQ(manifestsBindingOtherVersions(), std::set<std::string>{});
  server_->client().get(prefix_ + "recordings/rec-1/.transcript.json", files_ / "stored.json");
  EXPECT_EQ(readFile(files_ / "stored.json"), R"({"words":["mine!!"]})");
  const auto again = sync(pass(here));
  EXPECT_EQ(again.uploaded + again.downloaded + again.conflicts, 0);
}

// Both computers hold the same new audio (downloaded from the cloud again)
// and the storage too, but without the manifest that binds it (that push
// was cut short): the storage's audio is this computer's very bytes, which
// are recorded, and the manifest binding them goes up.
TEST_F(BucketPassTransfersTest, TheSameNewAudioAsTheStoragesIsRecordedAndItsManifestGoesUp) {
  auto manifest = recordOne(here, test::audioManifest("rec-1", Timestamp::fromParts(1'740'000'000, 0)),
                            {{"audio.ogg", "OggS first audio"}});
  sync(pass(here));
  const auto folder = folderOf(here, "rec-1");
  writeFile(folder / "audio.ogg", "OggS other audio");
  manifest.audio->bytes = readFile(folder / "audio.ogg").size();
  manifest.audio->sha256 = Digest::sha256HexOfFile(folder / "audio.ogg");
  Archive::writeManifest(manifest, folder);
  server_->client().put(prefix_ + "recordings/rec-1/audio.ogg", folder / "audio.ogg", "audio/ogg",
                        S3WriteCondition::none());

  std::vector<std::string> trashed;
  const auto synced = sync(passKeepingTrash(here, trashed));
  EXPECT_TRUE(synced.failures.empty());
  EXPECT_TRUE(trashed.empty());
  EXPECT_TRUE(synced.pushed.contains("rec-1"));
  EXPECT_EQ(manifestsBindingOtherVersions(), std::set<std::string>{});
  const auto again = sync(pass(here));
  EXPECT_EQ(again.uploaded + again.downloaded + again.conflicts, 0);
}

// A pull cut short between the manifest it placed and the deletion of a
// file that manifest no longer names leaves the file and its record: the
// next sync clears both.
TEST_F(BucketPassTransfersTest, AFileLeftByAPullCutShortBeforeItsDeletionGoesAtTheNextSync) {
  auto manifest = test::audioManifest("rec-1", Timestamp::fromParts(1'740'000'000, 0));
  manifest.summary = SummaryEntry{"Title", "summary.md",         "anthropic",
                                  "model", std::string(64, 'b'), Timestamp::fromParts(1'740'000'100, 0)};
  manifest = recordOne(here, manifest, {{"audio.ogg", "OggS audio"}, {"summary.md", "# summary\n"}});
  sync(pass(here));
  sync(pass(there));
  ASSERT_EQ(readFile(folderOf(there, "rec-1") / "summary.md"), "# summary\n");
  const auto record = there.stored().recordings.at("rec-1").at("summary.md");

  const auto folderHere = folderOf(here, "rec-1");
  manifest.summary.reset();
  Archive::writeManifest(manifest, folderHere);
  std::filesystem::remove(folderHere / "summary.md");
  sync(pass(here));
  sync(pass(there));
  // Without its summary's title, the folder has another name now.
  const auto folderThere = folderOf(there, "rec-1");
  ASSERT_FALSE(std::filesystem::exists(folderThere / "summary.md"));
  // What a kill after the manifest and before the deletion leaves.
  writeFile(folderThere / "summary.md", "# summary\n");
  BucketStateStore(there.config.paths.storageState())
      .update(there.config.storagePlace(),
              [&](BucketState& state) { state.recordings["rec-1"]["summary.md"] = record; });

  const auto cleared = sync(pass(there));
  EXPECT_TRUE(cleared.failures.empty());
  EXPECT_EQ(cleared.uploaded, 0);
  EXPECT_FALSE(std::filesystem::exists(folderThere / "summary.md"));
  EXPECT_FALSE(there.stored().recordings.at("rec-1").contains("summary.md"));
  EXPECT_EQ(contents(there), contents(here));
}

// Transcribed again on one computer, a recording loses its corrections
// there; its next manifest still names the corrections file, as every
// transcribed one does, so that naming is no sign to keep the other
// computer's copy: one sync there takes it away with the new manifest.
TEST_F(BucketPassTransfersTest, CorrectionsDroppedWithANewTranscriptGoElsewhereInOneSync) {
  auto manifest = recordOne(
      here, test::withTranscript(test::audioManifest("rec-1", Timestamp::fromParts(1'740'000'000, 0))),
      {{"audio.ogg", "OggS audio"},
       {"transcript.md", "# words\n"},
       {".transcript.edits.json", R"({"version": 1})"}});
  sync(pass(here));
  sync(pass(there));
  ASSERT_TRUE(std::filesystem::exists(folderOf(there, "rec-1") / ".transcript.edits.json"));

  const auto folderHere = folderOf(here, "rec-1");
  manifest.transcript->words = 3;
  writeFile(folderHere / "transcript.md", "# other words\n");
  std::filesystem::remove(folderHere / ".transcript.edits.json");
  Archive::writeManifest(manifest, folderHere);
  sync(pass(here));

  const auto pulled = sync(pass(there));
  EXPECT_TRUE(pulled.failures.empty());
  EXPECT_EQ(pulled.uploaded, 0);
  EXPECT_FALSE(std::filesystem::exists(folderOf(there, "rec-1") / ".transcript.edits.json"));
  EXPECT_FALSE(there.stored().recordings.at("rec-1").contains(".transcript.edits.json"));
  EXPECT_EQ(contents(there), contents(here));
}

} // namespace
} // namespace velmora
