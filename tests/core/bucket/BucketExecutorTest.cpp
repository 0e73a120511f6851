#include "core/bucket/BucketExecutor.h"
#include "core/archive/ArchiveError.h"
#include "core/archive/ArchiveLayout.h"
#include "core/bucket/BucketError.h"
#include "core/bucket/StorageFailure.h"
#include "core/foundation/Digest.h"
#include "core/foundation/FileSystemError.h"
#include "core/foundation/SerdeJSON.h"
#include "core/settings/StateStore.h"

#include "BucketMachines.h"
#include "support/ExFatFileSystem.h"
#include "support/HookedTransport.h"
#include "support/LogCapture.h"
#include "support/QuietChange.h"

#include "support/VolumeLimits.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <memory>
#include <mutex>
#include <utility>

namespace velmora {
namespace {

using test::at;
using test::readFile;
using test::writeFile;

const BucketPlace place("https://s3.example.com", "notes", "velmora/");

TEST(StorageFailureTest, EachKindOfErrorHasItsShortText) {
  struct Case {
    std::exception_ptr error;
    std::string text;
  };
  const std::vector<Case> cases{
      {std::make_exception_ptr(S3Error(S3Error::Api{412, S3Error::Class::changed, "PreconditionFailed"})),
       "PreconditionFailed (HTTP 412)"},
      {std::make_exception_ptr(
           S3Error(S3Error::Api{412, S3Error::Class::changed, "PreconditionFailed", "tx-1"})),
       "PreconditionFailed (HTTP 412), request id tx-1"},
      {std::make_exception_ptr(S3Error(S3Error::Api{503, S3Error::Class::transient})), "http_503 (HTTP 503)"},
      {std::make_exception_ptr(S3Error(S3Error::Network{"slow", true})), "timeout"},
      {std::make_exception_ptr(S3Error(S3Error::Network{"refused", false})), "network_error"},
      {std::make_exception_ptr(S3Error::parse("listing", "tx-2")), "unexpected_response, request id tx-2"},
      {std::make_exception_ptr(BucketError::unknownSchema(3)),
       "the bucket's layout is version 3, unknown to this version"},
      {std::make_exception_ptr(BucketError::io("unlink failed: nope")), "unlink failed: nope"},
      {std::make_exception_ptr(FileSystemError("rename", EACCES)), "rename failed: Permission denied"},
      {std::make_exception_ptr(ArchiveError::fileSystem("mkdir", EEXIST)),
       ArchiveError::fileSystem("mkdir", EEXIST).description()},
      {std::make_exception_ptr(
           std::filesystem::filesystem_error("cannot create directories", "/home/someone/private",
                                             std::make_error_code(std::errc::permission_denied))),
       "Permission denied"},
      {std::make_exception_ptr(std::runtime_error("secret detail")), "unexpected error"},
  };
  for (const auto& c : cases) EXPECT_EQ(storageFailure(c.error), c.text);
}

TEST(BucketExecutorSupportTest, ContentTypesGoByTheLowerCasedLastExtension) {
  const std::vector<std::pair<std::string, std::string>> cases{
      {"transcript.md", "text/markdown; charset=utf-8"},
      {".transcript.json", "application/json"},
      {".manifest.json", "application/json"},
      {"audio.OGG", "audio/ogg"},
      {"audio.opus", "audio/ogg"},
      {"audio.mp3", "audio/mpeg"},
      {"speaker-1.m4a", "audio/mp4"},
      {"video.mov", "video/quicktime"},
      {"video.mp4", "video/mp4"},
      {"README", "application/octet-stream"},
      {"archive.tar.gz", "application/octet-stream"},
  };
  for (const auto& [name, type] : cases) EXPECT_EQ(BucketExecutor::contentType(name), type) << name;
}

TEST(BucketExecutorSupportTest, ErrorsAreEqualByCaseAndPayload) {
  EXPECT_EQ(BucketError::unknownSchema(3), BucketError::unknownSchema(3));
  EXPECT_FALSE(BucketError::unknownSchema(3) == BucketError::unknownSchema(4));
  EXPECT_FALSE(BucketError::io("a") == BucketError::io("b"));
  EXPECT_FALSE(BucketError::hashMismatch() == BucketError::badManifest());
}

TEST(BucketExecutorSupportTest, AManifestIsAcceptedOnlyForItsRecording) {
  test::TempDir dir;
  auto manifest = test::audioManifest("rec-1", at("2025-03-01T10:00:00Z"));
  const auto audio =
      std::pair(BucketTransfer{"audio.ogg", BucketFiles::Kind::audio}, S3Download{{}, std::string(64, 'b')});
  const auto check = [&](const Manifest& written, std::string_view id,
                         const std::optional<std::pair<BucketTransfer, S3Download>>& fetched) {
    writeFile(dir / "m.part", written.encoded());
    BucketExecutor::checkManifest(dir / "m.part", std::string(id), fetched);
  };
  EXPECT_THROW(check(manifest, "rec-2", std::nullopt), BucketError);
  EXPECT_THROW(check(manifest, "rec-1", audio), BucketError);
  auto renamed = audio;
  renamed.first.name = "audio.opus";
  EXPECT_NO_THROW(check(manifest, "rec-1", renamed));
  auto old = manifest;
  old.schemaVersion = 1;
  EXPECT_THROW(check(old, "rec-1", std::nullopt), BucketError);
  writeFile(dir / "m.part", "{not json");
  EXPECT_THROW(BucketExecutor::checkManifest(dir / "m.part", "rec-1", std::nullopt), BucketError);
}

const char* const storageStateFiles[] = {"storage-state.json", "storage-state.journal"};

// Folders where the storage state and its journal belong: no write of
// either can succeed, not even as root.
void blockStorageState(const std::filesystem::path& folder) {
  for (const auto* name : storageStateFiles)
    std::filesystem::create_directories(folder / name / "in the way");
}

void unblockStorageState(const std::filesystem::path& folder) {
  for (const auto* name : storageStateFiles) std::filesystem::remove_all(folder / name);
}

TEST(BucketLedgerTest, AChangeThatCannotBeWrittenFailsAndTheNextWriteCarriesTheWholeState) {
  test::TempDir dir;
  const auto file = dir / "storage-state.json";
  blockStorageState(dir.path());
  BucketLedger ledger(BucketState::empty(place), BucketStateStore(file));
  test::LogCapture log;
  EXPECT_THROW(ledger.changeAndSave([](BucketState& state) { state.inboxFiles = 2; }), FileSystemError);
  EXPECT_EQ(ledger.state().inboxFiles, 2);
  ledger.flush();
  EXPECT_EQ(log.starting("cannot write storage-state.json: ").size(), 1u);

  unblockStorageState(dir.path());
  ledger.flush();
  EXPECT_EQ(BucketStateStore(file).load(place).inboxFiles, 2);
}

// Neither the journal nor the whole state can take them: the record of a
// file brought into step, and the sending of one, fail, and are kept for
// the next write.
TEST(BucketLedgerTest, ARecordThatCannotBeWrittenFailsAndTheNextWriteCarriesIt) {
  test::TempDir dir;
  const auto file = dir / "storage-state.json";
  BucketLedger ledger(BucketState::empty(place), BucketStateStore(file));
  ledger.flush();
  std::filesystem::remove(file);
  blockStorageState(dir.path());
  const BucketState::FileRecord stored{"\"etag-1\"", std::string(64, 'a'), 5, 100, true};
  const BucketState::FileRecord sent{"", std::string(64, 'b'), 6, 200, true};
  test::LogCapture log;
  EXPECT_THROW(ledger.record("rec-1", "audio.ogg", stored), FileSystemError);
  EXPECT_THROW(ledger.sending("rec-1", "transcript.md", sent), FileSystemError);
  EXPECT_EQ(log.starting("cannot write storage-state.journal: ").size(), 2u);

  unblockStorageState(dir.path());
  ledger.flush();
  const auto state = BucketStateStore(file).load(place);
  EXPECT_EQ(state.recordings.at("rec-1").at("audio.ogg"), stored);
  EXPECT_EQ(state.sending.at("rec-1").at("transcript.md"), sent);
}

class BucketExecutorGatewayTest : public test::TwoMachinesTest {
protected:
  void SetUp() override { start(test::S3Server::gateway(), "no S3 gateway started"); }
};

// The gateway ignores If-Match on a deletion.
class BucketExecutorMotoTest : public BucketExecutorGatewayTest {
protected:
  void SetUp() override { start(test::S3Server::moto(), "no moto server started"); }
};

// Audio above a small threshold goes up in parts of the gateway's smallest size.
class BucketExecutorPartsGatewayTest : public test::TwoMachinesTest {
protected:
  static constexpr std::int64_t partSize = 5 * 1024 * 1024;
  void SetUp() override {
    start(test::S3Server::gateway(), "no S3 gateway started", S3Client::Multipart(partSize, partSize));
  }
};

// The gateway completes an upload in parts with an empty ETag. Recorded as
// such, the next listing would look like a change and fetch the file back.
TEST_F(BucketExecutorPartsGatewayTest, AnAudioPushedInPartsIsRecordedWithItsObjectsETag) {
  const auto recording = record(*here, "rec-1", std::string(partSize + 1000, 'a'));
  EXPECT_EQ(pushNew(*here, recording).uploaded, 3);
  const auto objects = listed("rec-1");
  // The records reach the file with the pass's next write.
  here->ledger->flush();
  for (const auto& state : {here->ledger->state(), here->stored()}) {
    const auto& audio = state.recordings.at("rec-1").at("audio.ogg");
    EXPECT_FALSE(audio.etag.empty());
    EXPECT_EQ(audio.etag, objects.at("audio.ogg").etag);
  }
}

// An upload in parts whose opening cannot be recorded is aborted before
// any part goes: no kill can leave it open where no record names it.
TEST_F(BucketExecutorPartsGatewayTest, AnUploadInPartsThatCannotBeRecordedIsAbortedAtOnce) {
  const auto recording = record(*here, "rec-1");
  writeFile(recording.dir / "transcript.md", std::string(partSize + 1000, 't'));
  blockStorageState(here->support);
  EXPECT_THROW(here->executor.run(
                   step("rec-1", BucketPhase::push,
                        {transfer("transcript.md", BucketFileAction::upload(S3WriteCondition::newObject()))}),
                   recording, {}, false, {}),
               FileSystemError);
  EXPECT_TRUE(listed("rec-1").empty());
  EXPECT_TRUE(here->executor.client.listUploads(prefix_ + "recordings/", {}).empty());
  EXPECT_TRUE(here->ledger->state().uploads.empty());
}

TEST_F(BucketExecutorGatewayTest, ARecordingPushedHereArrivesThereWhole) {
  const auto recording = record(*here, "rec-1");
  const auto pushed = pushNew(*here, recording);
  EXPECT_EQ(pushed.uploaded, 3);
  EXPECT_TRUE(pushed.manifestUploaded);
  EXPECT_FALSE(pushed.incomplete);
  EXPECT_EQ(here->ledger->state().recordings.at("rec-1").size(), 3u);
  EXPECT_TRUE(here->ledger->state().uploads.empty());

  test::LogCapture log;
  std::vector<PassProgress::Bytes> reports;
  const auto files = listed("rec-1");
  const auto pulled = there->executor.run(
      step("rec-1", BucketPhase::pull,
           {transfer("transcript.md", BucketFileAction::download()),
            transfer("audio.ogg", BucketFileAction::download()),
            transfer(".manifest.json", BucketFileAction::download())},
           true),
      std::nullopt, files, false, [&](const PassProgress::Bytes& bytes) { reports.push_back(bytes); });
  EXPECT_EQ(pulled.downloaded, 3);
  ASSERT_TRUE(pulled.folder);
  for (const auto& name : {"audio.ogg", "transcript.md", ".manifest.json"})
    EXPECT_EQ(readFile(*pulled.folder / name), readFile(recording.dir / name)) << name;
  EXPECT_EQ(test::entryNames(*pulled.folder).size(), 3u);
  EXPECT_TRUE(test::entryNames(there->support / "storage.tmp").empty());
  const auto records = there->ledger->state().recordings.at("rec-1");
  EXPECT_EQ(records.at("audio.ogg").etag, files.at("audio.ogg").etag);
  EXPECT_EQ(reports.front(), (PassProgress::Bytes{0, files.at("transcript.md").size}));
  EXPECT_TRUE(log.has("rec-1: downloaded from the storage, 3 files"));
}

// With a storage state that takes no write, nothing goes up that a kill
// could leave unrecorded: a file whose sending cannot be remembered is not
// sent, and a step whose record cannot be kept ends before its next file.
TEST_F(BucketExecutorGatewayTest, NothingGoesUpOnceTheStorageStateCannotRecordIt) {
  blockStorageState(here->support);
  const auto up = BucketFileAction::upload(S3WriteCondition::newObject());
  const struct {
    std::string id;
    std::vector<std::string> order;
    std::vector<std::string> listed;
  } cases[] = {
      {"rec-1", {"audio.ogg", "transcript.md", ".manifest.json"}, {}},
      {"rec-2", {"transcript.md", "audio.ogg", ".manifest.json"}, {"transcript.md"}},
  };
  for (const auto& pushed : cases) {
    std::vector<BucketTransfer> transfers;
    for (const auto& name : pushed.order) transfers.push_back(transfer(name, up));
    EXPECT_THROW(here->executor.run(step(pushed.id, BucketPhase::push, transfers), record(*here, pushed.id),
                                    {}, false, {}),
                 FileSystemError)
        << pushed.id;
    std::vector<std::string> names;
    for (const auto& [name, object] : listed(pushed.id)) names.push_back(name);
    EXPECT_EQ(names, pushed.listed) << pushed.id;
  }
}

// The planning's hashes spare the upload a read of unchanged files; a file
// rewritten since in the same size and time still goes up with the hash of
// the bytes it now holds, in the object and in its record.
TEST_F(BucketExecutorGatewayTest, AFileRewrittenSincePlanningGoesUpWithItsOwnHash) {
  const auto recording = record(*here, "rec-1");
  auto measured = BucketExecutor::localFiles(recording, {});
  ASSERT_TRUE(measured.contains("transcript.md"));
  measured["transcript.md"].sha256 = Digest::sha256Hex("what the file held when planned");
  const auto up = BucketFileAction::upload(S3WriteCondition::newObject());
  const auto pushed = here->executor.run(
      step("rec-1", BucketPhase::push,
           {transfer("transcript.md", up), transfer("audio.ogg", up), transfer(".manifest.json", up)}),
      recording, {}, false, {}, measured);
  EXPECT_EQ(pushed.uploaded, 3);
  const auto records = here->ledger->state().recordings.at("rec-1");
  for (const auto& name : {"transcript.md", "audio.ogg", ".manifest.json"}) {
    SCOPED_TRACE(name);
    const auto sha256 = Digest::sha256HexOfFile(recording.dir / name);
    EXPECT_EQ(records.at(name).sha256, sha256);
    EXPECT_EQ(here->executor.client.head(prefix_ + "recordings/rec-1/" + name)->declaredSHA256, sha256);
  }
}

// A file the manifest binds goes up only as the version it binds, and the
// manifest only as the planning measured it: one rewritten since is a change
// in progress that neither reaches the storage nor lets the manifest go up.
TEST_F(BucketExecutorGatewayTest, ABoundFileOrManifestRewrittenSincePlanningStaysBackWithTheManifest) {
  struct Case {
    std::string id;
    std::string name;
    int uploaded;
  };
  const std::vector<Case> cases{{"rec-audio", "audio.ogg", 2},
                                {"rec-raw", ".transcript.json", 2},
                                {"rec-manifest", ".manifest.json", 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto recording = record(*here, c.id);
    writeFile(recording.dir / ".transcript.json", R"({"words":["first"]})");
    recording.manifest.transcript->transcriptSHA256 =
        Digest::sha256HexOfFile(recording.dir / ".transcript.json");
    Archive::writeManifest(recording.manifest, recording.dir);
    const auto measured = BucketExecutor::localFiles(recording, {});
    if (c.name == Manifest::fileName) {
      // The transcription was done again meanwhile.
      auto rebound = recording.manifest;
      rebound.transcript->transcriptSHA256 = Digest::sha256Hex("another transcript");
      Archive::writeManifest(rebound, recording.dir);
    } else {
      writeFile(recording.dir / c.name, "rewritten after the planning");
    }
    const auto up = BucketFileAction::upload(S3WriteCondition::newObject());
    const auto pushed =
        here->executor.run(step(c.id, BucketPhase::push,
                                {transfer(".transcript.json", up), transfer("transcript.md", up),
                                 transfer("audio.ogg", up), transfer(".manifest.json", up)}),
                           recording, {}, false, {}, measured);
    EXPECT_EQ(pushed.uploaded, c.uploaded);
    EXPECT_TRUE(pushed.incomplete);
    EXPECT_FALSE(pushed.manifestUploaded);
    const auto objects = listed(c.id);
    EXPECT_FALSE(objects.contains(c.name));
    EXPECT_FALSE(objects.contains(".manifest.json"));
    EXPECT_FALSE(here->ledger->state().recordings.at(c.id).contains(c.name));
    EXPECT_TRUE(here->ledger->state().uploads.empty());
  }
}

TEST_F(BucketExecutorGatewayTest, ANewRecordingWithAForeignOrFalseManifestLeavesNoTrace) {
  const auto recording = record(*here, "rec-2");
  pushNew(*here, recording);
  // The audio object is replaced by other bytes: its own hash matches, the manifest's does not.
  writeFile(here->supportRoot / "other.ogg", "other bytes");
  here->executor.client.put(prefix_ + "recordings/rec-2/audio.ogg", here->supportRoot / "other.ogg",
                            "audio/ogg", S3WriteCondition::none());
  EXPECT_THROW(pullNew(*there, "rec-2"), BucketError);
  EXPECT_TRUE(there->executor.archive.scan().recordings.empty());
  EXPECT_TRUE(there->executor.archive.stagingFolders().empty());
  EXPECT_TRUE(test::entryNames(there->support / "storage.tmp").empty());
  EXPECT_TRUE(there->ledger->state().recordings.empty());

  // Stored under another recording's ID.
  here->executor.client.put(prefix_ + "recordings/rec-3/.manifest.json", recording.dir / ".manifest.json",
                            "application/json", S3WriteCondition::none());
  try {
    pullNew(*there, "rec-3");
    ADD_FAILURE() << "accepted";
  } catch (const BucketError& error) {
    EXPECT_EQ(error, BucketError::badManifest());
  }
  EXPECT_TRUE(there->executor.archive.scan().recordings.empty());
}

TEST_F(BucketExecutorGatewayTest, AStaleReplacementIsLeftForTheNextSyncAndTheManifestWaits) {
  const auto recording = record(*here, "rec-4");
  pushNew(*here, recording);
  pullNew(*there, "rec-4");
  const auto theirs = there->recording("rec-4");
  const auto etagBefore = here->ledger->state().recordings.at("rec-4").at("transcript.md").etag;

  // There rewrites the transcript first; here still holds the old ETag.
  writeFile(theirs.dir / "transcript.md", "# their words\n");
  const auto replaceTheirs = BucketFileAction::upload(S3WriteCondition::replacing(etagBefore));
  EXPECT_EQ(there->executor
                .run(step("rec-4", BucketPhase::push, {transfer("transcript.md", replaceTheirs)}), theirs, {},
                     false, {})
                .uploaded,
            1);

  writeFile(recording.dir / "transcript.md", "# my words\n");
  test::LogCapture log;
  const auto outcome = here->executor.run(
      step("rec-4", BucketPhase::push,
           {transfer("transcript.md", replaceTheirs),
            transfer(".manifest.json", BucketFileAction::upload(S3WriteCondition::replacing("stale")))}),
      recording, {}, false, {});
  EXPECT_EQ(outcome.changedMeanwhile, 1);
  EXPECT_EQ(outcome.uploaded, 0);
  EXPECT_TRUE(outcome.incomplete);
  EXPECT_FALSE(outcome.manifestUploaded);
  EXPECT_TRUE(log.has("rec-4: written by another device meanwhile; left for the next sync"));
  EXPECT_EQ(here->ledger->state().recordings.at("rec-4").at("transcript.md").etag, etagBefore);

  // Pulling it as a conflict keeps the losing version in the Trash.
  const auto pulled = here->executor.run(
      step("rec-4", BucketPhase::pull, {transfer("transcript.md", BucketFileAction::conflict())}), recording,
      listed("rec-4"), false, {});
  EXPECT_EQ(pulled.downloaded, 1);
  EXPECT_EQ(pulled.conflicts, 1);
  EXPECT_EQ(readFile(recording.dir / "transcript.md"), "# their words\n");
  EXPECT_EQ(here->trashed, std::vector<std::string>{"# my words\n"});
}

TEST_F(BucketExecutorGatewayTest, ByteIdenticalFilesAreComparedWithoutFetchOrTrash) {
  const auto recording = record(*here, "rec-5");
  pushNew(*here, recording);
  here->ledger->changeInMemory([](BucketState& state) { state.recordings.clear(); });
  const auto outcome = here->executor.run(step("rec-5", BucketPhase::pull,
                                               {transfer("transcript.md", BucketFileAction::compare()),
                                                transfer("audio.ogg", BucketFileAction::compare())}),
                                          recording, listed("rec-5"), false, {});
  EXPECT_EQ(outcome, BucketStepOutcome());
  EXPECT_TRUE(here->trashed.empty());
  EXPECT_EQ(here->ledger->state().recordings.at("rec-5").at("audio.ogg").etag,
            listed("rec-5").at("audio.ogg").etag);
}

// A hash the compare found equal to the storage's is recorded with the
// stamps its look saw: looked at again after the exchange, they could be
// those of a rewrite within the tick of the write before, which keeps them.
TEST_F(BucketExecutorGatewayTest, AFileRewrittenWhileItIsComparedIsNotTakenForTheStoragesVersion) {
  const auto recording = record(*here, "rec-14");
  pushNew(*here, recording);
  here->ledger->changeInMemory([](BucketState& state) { state.recordings.clear(); });
  const auto remote = listed("rec-14");
  const auto transcript = recording.dir / "transcript.md";
  // The same bytes just written again, as the look finds them.
  writeFile(transcript, readFile(transcript));
  bool rewritten = false;
  here->executor.client =
      server_->client(WallClock::system(), S3Client::Multipart::standard, std::nullopt,
                      std::make_shared<test::HookedTransport>(
                          CurlTransport::storage(),
                          [&] {
                            if (std::exchange(rewritten, true)) return;
                            test::changeQuietly(transcript, "# WORDS\n", test::QuietChange::inPlace);
                            test::letChangesSettle();
                          },
                          nullptr));

  here->executor.run(
      step("rec-14", BucketPhase::pull, {transfer("transcript.md", BucketFileAction::compare())}), recording,
      remote, false, {});
  ASSERT_TRUE(rewritten);
  const auto record = here->ledger->state().recordings.at("rec-14").at("transcript.md");
  EXPECT_TRUE(!record.settled || record.sha256 == Digest::sha256HexOfFile(transcript));
}

// A state recorded before the ETag of an upload in parts was learnt holds an
// empty ETag: the object the head shows as the version recorded here has its
// listed ETag adopted, neither fetched back nor taken for a conflict with an
// edit made here; an object another device changed is still fetched.
TEST_F(BucketExecutorGatewayTest, ARecordWithoutETagAdoptsTheListedOneWhenTheObjectIsTheRecordedVersion) {
  const auto recording = record(*here, "rec-8");
  pushNew(*here, recording);
  const auto forgetETags = [&] {
    here->ledger->changeInMemory([](BucketState& state) {
      for (auto& [name, record] : state.recordings.at("rec-8")) record.etag.clear();
    });
  };
  forgetETags();
  writeFile(recording.dir / "transcript.md", "# my edit\n");
  const auto pulled = here->executor.run(step("rec-8", BucketPhase::pull,
                                              {transfer("transcript.md", BucketFileAction::conflict()),
                                               transfer("audio.ogg", BucketFileAction::download())}),
                                         recording, listed("rec-8"), false, {});
  EXPECT_EQ(pulled, BucketStepOutcome());
  EXPECT_TRUE(here->trashed.empty());
  EXPECT_EQ(readFile(recording.dir / "transcript.md"), "# my edit\n");
  const auto objects = listed("rec-8");
  for (const auto& name : {"transcript.md", "audio.ogg"})
    EXPECT_EQ(here->ledger->state().recordings.at("rec-8").at(name).etag, objects.at(name).etag) << name;

  pullNew(*there, "rec-8");
  const auto theirs = there->recording("rec-8");
  writeFile(theirs.dir / "transcript.md", "# new words\n");
  const auto etag = there->ledger->state().recordings.at("rec-8").at("transcript.md").etag;
  there->executor.run(
      step("rec-8", BucketPhase::push,
           {transfer("transcript.md", BucketFileAction::upload(S3WriteCondition::replacing(etag)))}),
      theirs, {}, false, {});
  writeFile(recording.dir / "transcript.md", "# words\n");
  forgetETags();
  const auto fetched = here->executor.run(
      step("rec-8", BucketPhase::pull, {transfer("transcript.md", BucketFileAction::download())}), recording,
      listed("rec-8"), false, {});
  EXPECT_EQ(fetched.downloaded, 1);
  EXPECT_EQ(readFile(recording.dir / "transcript.md"), "# new words\n");
}

// An object goes only once the manifest that no longer names it is up: a
// manifest another device replaced meanwhile may still name it.
TEST_F(BucketExecutorGatewayTest, AnObjectStaysWhenTheManifestBeforeItDidNotGoUp) {
  const auto recording = record(*here, "rec-9");
  pushNew(*here, recording);
  writeFile(recording.dir / "audio.m4a", "old audio");
  here->executor.run(step("rec-9", BucketPhase::push,
                          {transfer("audio.m4a", BucketFileAction::upload(S3WriteCondition::newObject()))}),
                     recording, {}, false, {});
  std::filesystem::remove(recording.dir / "audio.m4a");
  const auto outcome = here->executor.run(
      step("rec-9", BucketPhase::push,
           {transfer(".manifest.json", BucketFileAction::upload(S3WriteCondition::replacing("0123abcd"))),
            transfer("audio.m4a", BucketFileAction::deleteObject())}),
      recording, listed("rec-9"), false, {});
  EXPECT_EQ(outcome.changedMeanwhile, 1);
  EXPECT_TRUE(outcome.incomplete);
  EXPECT_TRUE(listed("rec-9").contains("audio.m4a"));
}

// A derived file deleted in the storage goes here only once the manifest
// that no longer names it is in place: a pull cut short before that leaves
// the old manifest with every file it names.
TEST_F(BucketExecutorGatewayTest, ALocalFileGoesOnlyAfterTheManifestThatDropsItIsPlaced) {
  const auto recording = record(*here, "rec-10");
  pushNew(*here, recording);
  const auto manifestKey = prefix_ + "recordings/rec-10/.manifest.json";
  const auto putManifest = [&](const Manifest& manifest) {
    writeFile(here->supportRoot / "manifest.json", manifest.encoded());
    here->executor.client.put(manifestKey, here->supportRoot / "manifest.json", "application/json",
                              S3WriteCondition::none());
  };
  here->executor.client.deleteObject(prefix_ + "recordings/rec-10/transcript.md");
  auto dropped = recording.manifest;
  dropped.transcript.reset();
  auto foreign = dropped;
  foreign.id = "rec-11";
  const auto drop = step("rec-10", BucketPhase::pull,
                         {transfer("transcript.md", BucketFileAction::deleteLocal()),
                          transfer(".manifest.json", BucketFileAction::download())});

  // The fetched manifest fails its check, after the deletion came in the step's order.
  putManifest(foreign);
  EXPECT_THROW(here->executor.run(drop, recording, listed("rec-10"), false, {}), BucketError);
  EXPECT_EQ(readFile(recording.dir / "transcript.md"), "# words\n");
  EXPECT_TRUE(here->ledger->state().recordings.at("rec-10").contains("transcript.md"));

  putManifest(dropped);
  const auto pulled = here->executor.run(drop, recording, listed("rec-10"), false, {});
  EXPECT_EQ(pulled.downloaded, 1);
  EXPECT_FALSE(std::filesystem::exists(recording.dir / "transcript.md"));
  EXPECT_FALSE(here->ledger->state().recordings.at("rec-10").contains("transcript.md"));
  EXPECT_EQ(readFile(recording.dir / ".manifest.json"), dropped.encoded());
}

TEST_F(BucketExecutorGatewayTest, AConflictWithTheSameBytesOnBothSidesTrashesNothing) {
  const auto recording = record(*here, "rec-7");
  pushNew(*here, recording);
  pullNew(*there, "rec-7");
  const auto theirs = there->recording("rec-7");
  const auto etag = there->ledger->state().recordings.at("rec-7").at("transcript.md").etag;
  writeFile(theirs.dir / "transcript.md", "# the same words\n");
  there->executor.run(
      step("rec-7", BucketPhase::push,
           {transfer("transcript.md", BucketFileAction::upload(S3WriteCondition::replacing(etag)))}),
      theirs, {}, false, {});

  writeFile(recording.dir / "transcript.md", "# the same words\n");
  test::LogCapture log;
  const auto pulled = here->executor.run(
      step("rec-7", BucketPhase::pull, {transfer("transcript.md", BucketFileAction::conflict())}), recording,
      listed("rec-7"), false, {});
  EXPECT_EQ(pulled.downloaded, 1);
  EXPECT_EQ(pulled.conflicts, 0);
  EXPECT_TRUE(here->trashedItems.empty());
  EXPECT_FALSE(log.has("rec-7: conflict; the local file is in the Trash"));
  EXPECT_EQ(readFile(recording.dir / "transcript.md"), "# the same words\n");
  EXPECT_EQ(here->ledger->state().recordings.at("rec-7").at("transcript.md").etag,
            listed("rec-7").at("transcript.md").etag);
}

TEST_F(BucketExecutorGatewayTest, UnsafeIDsFailAndUnknownRecordingsAreLeftAlone) {
  for (const auto& id : {std::string(), std::string(129, 'a'), std::string("-rec")})
    for (const auto phase : {BucketPhase::pull, BucketPhase::push})
      EXPECT_THROW(here->executor.run(step(id, phase, {}, true), std::nullopt, {}, false, {}), BucketError);
  for (const auto phase : {BucketPhase::pull, BucketPhase::push})
    EXPECT_EQ(here->executor.run(step("rec-9", phase, {transfer("audio.ogg", BucketFileAction::download())}),
                                 std::nullopt, {}, false, {}),
              BucketStepOutcome());
}

// What one machine changed in a recording it holds, written straight into the
// bucket as its push would leave it.
class BucketPullGatewayTest : public BucketExecutorGatewayTest {
protected:
  void putObject(const std::string& id, const std::string& name, const std::string& bytes) {
    const auto file = here->supportRoot / "object";
    writeFile(file, bytes);
    here->executor.client.put(prefix_ + "recordings/" + id + "/" + name, file,
                              BucketExecutor::contentType(name), S3WriteCondition::none());
  }

  // Every listed object of the recording brought into the machine's archive.
  LocalRecording pullWhole(test::Machine& machine, const std::string& id) {
    const auto files = listed(id);
    std::vector<BucketTransfer> transfers;
    for (const auto& [name, file] : files) transfers.push_back(transfer(name, BucketFileAction::download()));
    std::stable_sort(transfers.begin(), transfers.end(),
                     [](const auto& a, const auto& b) { return a.kind < b.kind; });
    machine.executor.run(step(id, BucketPhase::pull, transfers, true), std::nullopt, files, false, {});
    return machine.recording(id);
  }

  BucketStepOutcome pull(test::Machine& machine, const LocalRecording& recording,
                         std::vector<BucketTransfer> transfers) {
    return machine.executor.run(step(recording.manifest.id, BucketPhase::pull, std::move(transfers)),
                                recording, listed(recording.manifest.id), false, {});
  }

  struct ManifestConflict {
    LocalRecording theirs;
    Manifest losing;
    Manifest winning;
  };
  // A recording pushed here and pulled there, then renamed on both: the
  // losing name there, the winning one in the storage.
  ManifestConflict renamedOnBoth(const std::string& id) {
    pushNew(*here, record(*here, id));
    auto theirs = pullWhole(*there, id);
    auto losing = theirs.manifest;
    losing.name = "Renamed there";
    Archive::writeManifest(losing, theirs.dir);
    auto winning = theirs.manifest;
    winning.name = "Renamed here";
    putObject(id, ".manifest.json", winning.encoded());
    return {std::move(theirs), std::move(losing), std::move(winning)};
  }

  // A recording titled "Old title" here, pushed, and pulled there into a
  // folder named after the title; the recording as it is here.
  LocalRecording titledOnBoth(const std::string& id) {
    there->executor.renameFolders = true;
    auto ours = record(*here, id);
    ours.manifest.setTitle("Old title", at("2025-03-02T10:00:00Z"));
    Archive::writeManifest(ours.manifest, ours.dir);
    pushNew(*here, here->recording(id));
    EXPECT_EQ(pullWhole(*there, id).dir.filename(), "2025-03-01_1000 Old title");
    return ours;
  }
};

TEST_F(BucketPullGatewayTest, PulledAudioIsCheckedAgainstTheFetchedManifestWhateverItsName) {
  pushNew(*here, record(*here, "rec-8"));
  const auto theirs = pullWhole(*there, "rec-8");
  auto manifest = theirs.manifest;
  manifest.audio = AudioEntry{"take-2.m4a", 5, std::nullopt, Digest::sha256Hex("right")};
  putObject("rec-8", "take-2.m4a", "wrong");
  putObject("rec-8", ".manifest.json", manifest.encoded());

  try {
    pull(*there, theirs,
         {transfer("take-2.m4a", BucketFileAction::download()),
          transfer(".manifest.json", BucketFileAction::download())});
    ADD_FAILURE() << "accepted";
  } catch (const BucketError& error) {
    EXPECT_EQ(error, BucketError::hashMismatch());
  }
  EXPECT_EQ(readFile(theirs.dir / ".manifest.json"), theirs.manifest.encoded());
  EXPECT_EQ(test::entryNames(theirs.dir), test::entryNames(here->recording("rec-8").dir));
}

// Both machines transcribed the recording again; the storage's version wins
// as a whole: the losing transcript and manifest go to the Trash together.
TEST_F(BucketPullGatewayTest, AManifestTakenFromTheStorageBringsTheTranscriptItBinds) {
  auto ours = record(*here, "rec-10");
  writeFile(ours.dir / ".transcript.json", R"({"words":[]})");
  ours.manifest.transcript->transcriptSHA256 = Digest::sha256HexOfFile(ours.dir / ".transcript.json");
  Archive::writeManifest(ours.manifest, ours.dir);
  const auto up = BucketFileAction::upload(S3WriteCondition::newObject());
  here->executor.run(step("rec-10", BucketPhase::push,
                          {transfer("transcript.md", up), transfer(".transcript.json", up),
                           transfer("audio.ogg", up), transfer(".manifest.json", up)}),
                     here->recording("rec-10"), {}, false, {});
  auto theirs = pullWhole(*there, "rec-10");

  // There: a new transcript, not pushed yet.
  writeFile(theirs.dir / ".transcript.json", R"({"words":["theirs"]})");
  theirs.manifest.transcript->transcriptSHA256 = Digest::sha256HexOfFile(theirs.dir / ".transcript.json");
  Archive::writeManifest(theirs.manifest, theirs.dir);
  // Here: a new name, pushed.
  ours.manifest.name = "Renamed here";
  putObject("rec-10", ".manifest.json", ours.manifest.encoded());

  const auto outcome =
      pull(*there, there->recording("rec-10"), {transfer(".manifest.json", BucketFileAction::conflict())});
  EXPECT_EQ(outcome.downloaded, 2);
  EXPECT_EQ(outcome.conflicts, 2);
  const auto now = there->recording("rec-10");
  EXPECT_EQ(now.manifest, ours.manifest);
  EXPECT_EQ(Digest::sha256HexOfFile(now.dir / ".transcript.json"),
            *now.manifest.transcript->transcriptSHA256);
  EXPECT_EQ(there->ledger->state().recordings.at("rec-10").at(".transcript.json").etag,
            listed("rec-10").at(".transcript.json").etag);
  // The losing manifest is named after its recording in the Trash, not a bare ".manifest.json".
  std::vector<std::string> trashed;
  for (const auto& item : there->trashedItems) trashed.push_back(item.string());
  std::sort(trashed.begin(), trashed.end());
  EXPECT_EQ(trashed, (std::vector<std::string>{
                         ArchiveLayout::setAsideManifestName(theirs.dir.filename().string(), "rec-10"),
                         ".transcript.json"}));
}

// The folder holds a manifest at every moment of the replacement: the losing
// one is set aside under its Trash name first, and one a killed pass left
// set aside before goes to the Trash as well.
TEST_F(BucketPullGatewayTest, AManifestLosingAConflictLeavesNoFolderWithoutAManifest) {
  const auto [theirs, losing, winning] = renamedOnBoth("rec-12");
  const auto setAside =
      theirs.dir / ArchiveLayout::setAsideManifestName(theirs.dir.filename().string(), "rec-12");
  writeFile(setAside, "an earlier losing manifest");

  const auto outcome =
      pull(*there, there->recording("rec-12"), {transfer(".manifest.json", BucketFileAction::conflict())});
  EXPECT_EQ(outcome.conflicts, 1);
  EXPECT_EQ(there->recording("rec-12").manifest, winning);
  EXPECT_EQ(there->trashed, (std::vector<std::string>{"an earlier losing manifest", losing.encoded()}));
  EXPECT_EQ(test::entryNames(theirs.dir),
            (std::set<std::string>{".manifest.json", "audio.ogg", "transcript.md"}));

  // A Trash that refuses leaves the losing manifest set aside, for the next
  // sync to move, and the folder with the winning one.
  Archive::writeManifest(losing, theirs.dir);
  there->executor.trash = Trash([](const std::filesystem::path&) { throw std::runtime_error("no Trash"); });
  EXPECT_THROW(
      pull(*there, there->recording("rec-12"), {transfer(".manifest.json", BucketFileAction::conflict())}),
      ArchiveError);
  EXPECT_EQ(there->recording("rec-12").manifest, winning);
  EXPECT_EQ(readFile(setAside), losing.encoded());
}

// A rewrite within the clock tick of the write that placed a fetched file
// keeps every stamp; however late the pull looks at them (here, after the
// Trash took the losing version), they never stand for the fetched bytes.
TEST_F(BucketPullGatewayTest, AFileRewrittenAsItIsPlacedIsNotTakenForTheFetchedVersion) {
  const auto conflict = renamedOnBoth("rec-13");
  auto rewritten = conflict.winning;
  rewritten.name = "Renamed HERE";
  const auto manifest = conflict.theirs.dir / ".manifest.json";
  there->executor.trash = Trash([&](const std::filesystem::path& item) {
    std::filesystem::remove(item);
    test::changeQuietly(manifest, rewritten.encoded(), test::QuietChange::inPlace);
    test::letChangesSettle();
  });

  pull(*there, there->recording("rec-13"), {transfer(".manifest.json", BucketFileAction::conflict())});
  ASSERT_EQ(readFile(manifest), rewritten.encoded());
  const auto record = there->ledger->state().recordings.at("rec-13").at(".manifest.json");
  EXPECT_TRUE(!record.settled || record.sha256 == Digest::sha256HexOfFile(manifest));
}

TEST_F(BucketPullGatewayTest, PulledTitlesNameTheFolderUnlessTheUserNamedIt) {
  auto ours = titledOnBoth("rec-11");
  const auto theirs = there->recording("rec-11");

  struct Case {
    std::string folderSuffix;
    std::string expected;
  };
  const std::vector<Case> cases{{"Old title", "2025-03-01_1000 New title"},
                                {"my own name", "2025-03-01_1000 my own name"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.folderSuffix);
    const auto folder = theirs.dir.parent_path() / ("2025-03-01_1000 " + c.folderSuffix);
    std::filesystem::rename(there->recording("rec-11").dir, folder);
    ours.manifest.setTitle(c.folderSuffix == "Old title" ? "New title" : "Newer title",
                           at("2025-03-03T10:00:00Z"));
    putObject("rec-11", ".manifest.json", ours.manifest.encoded());
    const auto outcome =
        pull(*there, there->recording("rec-11"), {transfer(".manifest.json", BucketFileAction::download())});
    EXPECT_EQ(there->recording("rec-11").dir.filename(), c.expected);
    if (c.expected.ends_with(c.folderSuffix))
      EXPECT_FALSE(outcome.folder);
    else
      EXPECT_EQ(outcome.folder, there->recording("rec-11").dir);
  }
}

// The folder takes the storage's title before the manifest goes in: a pull
// cut short after the manifest (here by a Trash that refuses the losing one)
// leaves no folder named after a title its manifest no longer has, which no
// later pass could tell from a name the user chose.
TEST_F(BucketPullGatewayTest, AFolderIsNamedBeforeItsPulledManifestGoesIn) {
  auto ours = titledOnBoth("rec-13");
  const auto theirs = there->recording("rec-13");
  auto edited = theirs.manifest;
  edited.name = "Renamed there";
  Archive::writeManifest(edited, theirs.dir);
  ours.manifest.setTitle("New title", at("2025-03-03T10:00:00Z"));
  putObject("rec-13", ".manifest.json", ours.manifest.encoded());
  there->executor.trash = Trash([](const std::filesystem::path&) { throw std::runtime_error("no Trash"); });
  EXPECT_THROW(
      pull(*there, there->recording("rec-13"), {transfer(".manifest.json", BucketFileAction::conflict())}),
      ArchiveError);
  const auto now = there->recording("rec-13");
  EXPECT_EQ(now.manifest, ours.manifest);
  EXPECT_EQ(now.dir.filename(), "2025-03-01_1000 New title");
}

// A folder the file system cannot rename now (a full disk) keeps the
// manifest it has, and the pull fails: under the pulled manifest the old name
// would no longer be the archive's, and no later pass would rename it. A
// name that cannot be had at all (taken, refused by the volume) stays, and
// the manifest goes in.
TEST_F(BucketPullGatewayTest, AFolderThatCannotTakeItsPulledTitleNowKeepsItsManifestUntilItCan) {
  auto ours = titledOnBoth("rec-15");
  auto& renaming = there->executor.archive.fileSystem.rename;
  const auto live = renaming;
  const auto namedAfter = [](const LocalRecording& recording, const Manifest& manifest) {
    return recording.dir.parent_path() / ("2025-03-01_1000 " + *manifest.displayTitle());
  };
  const auto pullManifest = [&] {
    return pull(*there, there->recording("rec-15"),
                {transfer(".manifest.json", BucketFileAction::download())});
  };
  struct Case {
    std::int32_t failure;
    bool triedAgain;
  };
  const std::vector<Case> cases{{ENOSPC, true}, {EIO, true}, {EINVAL, false}, {ENAMETOOLONG, false}};
  int titles = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(std::strerror(c.failure));
    const auto old = there->recording("rec-15");
    ours.manifest.setTitle("New title " + std::to_string(++titles), at("2025-03-03T10:00:00Z"));
    putObject("rec-15", ".manifest.json", ours.manifest.encoded());
    int attempts = 0;
    renaming = [&](const std::filesystem::path&, const std::filesystem::path&) {
      ++attempts;
      return c.failure;
    };
    if (c.triedAgain) {
      EXPECT_THROW(pullManifest(), ArchiveError);
      EXPECT_EQ(there->recording("rec-15").manifest, old.manifest);
      EXPECT_EQ(there->recording("rec-15").dir, old.dir);
      renaming = live;
      pullManifest();
      EXPECT_EQ(there->recording("rec-15").dir, namedAfter(old, ours.manifest));
    } else {
      pullManifest();
      EXPECT_EQ(there->recording("rec-15").dir, old.dir);
      // As the archive would have named it, for the next case.
      std::filesystem::rename(old.dir, namedAfter(old, ours.manifest));
    }
    EXPECT_EQ(attempts, 1);
    EXPECT_EQ(there->recording("rec-15").manifest, ours.manifest);
  }
  renaming = live;

  // Taken by a folder of the user's: the name cannot be had either.
  const auto old = there->recording("rec-15");
  ours.manifest.setTitle("Taken", at("2025-03-04T10:00:00Z"));
  std::filesystem::create_directory(namedAfter(old, ours.manifest));
  putObject("rec-15", ".manifest.json", ours.manifest.encoded());
  pullManifest();
  EXPECT_EQ(there->recording("rec-15").manifest, ours.manifest);
  EXPECT_EQ(there->recording("rec-15").dir, old.dir);
}

// A kill just after a new recording is placed leaves its folder named
// already: where no refinement runs, nothing would name it later.
TEST_F(BucketPullGatewayTest, ANewRecordingIsPlacedUnderItsTitleInOneMove) {
  struct Killed : std::runtime_error {
    Killed() : std::runtime_error("killed") {}
  };
  if (!test::volumeRenamesExclusively(there->archiveRoot.path()))
    GTEST_SKIP() << "the volume renames nothing exclusively: the kill here follows an exclusive rename";
  there->executor.renameFolders = true;
  auto ours = record(*here, "rec-14");
  ours.manifest.setTitle("Weekly sync", at("2025-03-02T10:00:00Z"));
  Archive::writeManifest(ours.manifest, ours.dir);
  pushNew(*here, here->recording("rec-14"));
  auto& placing = there->executor.archive.fileSystem.renameExclusive;
  placing = [live = placing](const std::filesystem::path& from, const std::filesystem::path& to) {
    if (const auto result = live(from, to); result != 0) return result;
    throw Killed();
  };
  EXPECT_THROW(pullWhole(*there, "rec-14"), Killed);
  EXPECT_EQ(there->recording("rec-14").dir.filename(), "2025-03-01_1000 Weekly sync");
}

// Where the archive lies on a volume that refuses characters of a title
// (exFAT, as on a memory card), a recording and its retitles still sync:
// the folder takes the name the volume takes, and keeps following titles.
TEST_F(BucketPullGatewayTest, TitlesTheVolumeRefusesSyncUnderTheNamesItTakes) {
  test::ExFatFileSystem volume;
  if (volume.skipReason()) GTEST_SKIP() << *volume.skipReason();
  there->executor.archive = Archive(volume.root(), "UTC");
  there->executor.renameFolders = true;
  auto ours = record(*here, "rec-16");
  ours.manifest.setTitle("Q&A: who? why?", at("2025-03-02T10:00:00Z"));
  Archive::writeManifest(ours.manifest, ours.dir);
  pushNew(*here, here->recording("rec-16"));
  EXPECT_EQ(pullWhole(*there, "rec-16").dir.filename(), "2025-03-01_1000 Q&A who why");

  for (const auto& [title, folder] : std::vector<std::pair<std::string, std::string>>{
           {"What now? <draft>", "2025-03-01_1000 What now draft"},
           {"Plain words", "2025-03-01_1000 Plain words"}}) {
    SCOPED_TRACE(title);
    ours.manifest.setTitle(title, at("2025-03-03T10:00:00Z"));
    putObject("rec-16", ".manifest.json", ours.manifest.encoded());
    pull(*there, there->recording("rec-16"), {transfer(".manifest.json", BucketFileAction::download())});
    const auto theirs = there->recording("rec-16");
    EXPECT_EQ(theirs.manifest, ours.manifest);
    EXPECT_EQ(theirs.dir.filename(), folder);
  }
}

TEST_F(BucketExecutorMotoTest, AnObjectRewrittenSinceTheListingIsNotDeleted) {
  const auto recording = record(*here, "rec-6");
  pushNew(*here, recording);
  const auto seen = listed("rec-6");
  writeFile(here->supportRoot / "newer.md", "# newer\n");
  there->executor.client.put(prefix_ + "recordings/rec-6/transcript.md", here->supportRoot / "newer.md",
                             "text/markdown", S3WriteCondition::none());
  const auto outcome = here->executor.run(
      step("rec-6", BucketPhase::push, {transfer("transcript.md", BucketFileAction::deleteObject())}),
      recording, seen, false, {});
  EXPECT_EQ(outcome.changedMeanwhile, 1);
  EXPECT_TRUE(outcome.incomplete);
  EXPECT_TRUE(here->executor.client.head(prefix_ + "recordings/rec-6/transcript.md"));

  // Unchanged since the listing: it goes.
  const auto gone = here->executor.run(
      step("rec-6", BucketPhase::push, {transfer("transcript.md", BucketFileAction::deleteObject())}),
      recording, listed("rec-6"), false, {});
  EXPECT_FALSE(gone.incomplete);
  EXPECT_FALSE(here->executor.client.head(prefix_ + "recordings/rec-6/transcript.md"));
  EXPECT_FALSE(here->ledger->state().recordings.at("rec-6").contains("transcript.md"));
}

} // namespace
} // namespace velmora
