// Audio files dropped into the storage's inbox: downloaded, checked and
// imported once, then removed from the inbox only in the version listed.
#include "core/audio/AudioDecodeError.h"
#include "core/audio/FFmpegAudioDecoder.h"
#include "core/bucket/BucketError.h"
#include "core/bucket/BucketInboxTransfer.h"
#include "core/http/CurlTransport.h"
#include "core/record/ImportStore.h"
#include "core/s3/S3Signer.h"

#include "BucketMachines.h"
#include "support/AudioTools.h"
#include "support/LogCapture.h"
#include "support/ThrownBy.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace velmora {
namespace {

using test::readFile;
using test::writeFile;

// A fixed time for the imports; only the signing of requests in putAsAnotherTool reads the real
// clock.
const Timestamp importedAt = Timestamp::fromParts(1'745'928'000, 0);

// The clips a user drops into the inbox, made once for every test.
class InboxClips {
public:
  // The clips are made on the first call and the same folder serves later calls in the process, so
  // a test must not change a file in it.
  static InboxClips& shared() {
    static InboxClips clips;
    return clips;
  }
  std::filesystem::path operator/(std::string_view name) const { return dir_ / std::string(name); }

private:
  InboxClips() {
    const auto speech = dir_ / "speech.raw.wav";
    test::runTool("espeak-ng", {"-w", speech.string(), "Velmora keeps every conversation safe and sound."});
    // Five seconds of silence are added at the end before cutting, so the clip lasts four seconds
    // even if the spoken sentence is shorter: 3 seconds become 8 and are cut to 4.
    test::runTool("sox",
                  {speech.string(), (dir_ / "speech.wav").string(), "pad", "0", "5", "trim", "0", "4"});
    // At 1.5 seconds this clip is below what the import accepts and is refused as tooShort.
    test::runTool("sox", {speech.string(), (dir_ / "short.wav").string(), "trim", "0", "1.5"});
    // The same speech in another encoding has other bytes, so the MP3 and the WAV can each become
    // a recording of their own.
    test::ffmpeg(
        {"-i", (dir_ / "speech.wav").string(), "-c:a", "libmp3lame", (dir_ / "speech.mp3").string()});
    // Plain text that a test drops under a .wav name, to show that the name alone does not make a
    // file audio.
    writeFile(dir_ / "notes.txt", "Buy milk. Call the bank about the standing order.\n");
  }

  test::TempDir dir_;
};

// Runs against a real gateway with two machines on one storage: here does the imports and
// deletions under test, and there plays the other computer.
class BucketInboxGatewayTest : public test::TwoMachinesTest {
protected:
  void SetUp() override { start(test::S3Server::gateway(), "no S3 gateway started"); }

  ImportStore importStore() const {
    return ImportStore(here->executor.archive, std::make_shared<FFmpegAudioDecoder>(),
                       std::make_shared<FFmpegAudioDecoder>());
  }

  // Puts the clip into the inbox as `name` and returns it as listed.
  InboxObject drop(std::string_view clip, const std::string& name) {
    // The write carries no condition, so dropping another clip under a name already used replaces
    // the object. The replacement test depends on this.
    here->executor.client.put(prefix_ + "inbox/" + name, InboxClips::shared() / clip,
                              "application/octet-stream", S3WriteCondition::none());
    return listedInbox("inbox/" + name);
  }

  // Takes a fresh listing, so the returned object carries the entity tag the storage holds at this
  // moment. Keys in the inbox list are relative to the prefix, which is why callers pass inbox/
  // and the name without prefix_.
  InboxObject listedInbox(const std::string& key) const {
    const auto listing = here->executor.layout.read(here->executor.client.listAll(prefix_));
    const auto found = std::ranges::find(listing.inbox, key, &InboxObject::key);
    EXPECT_NE(found, listing.inbox.end()) << key;
    return *found;
  }

  // Writes bytes as the object with the given headers, as another tool may.
  void putAsAnotherTool(const std::string& key, const std::string& bytes, HTTPHeaders headers) {
    // Signs and sends the request directly instead of using the client's put, so the test itself
    // decides whether the object declares a hash. The signature uses a digest computed from the
    // bytes, so the storage can accept the upload even when the declared hash is one the import
    // will reject.
    const auto request =
        here->executor.client.makeRequest("PUT", key, {}, std::move(headers), HTTPBody::data(bytes));
    const auto sent =
        CurlTransport::storage()->send(S3Signer::sign(request, S3Signer::sha256Hex(bytes),
                                                      S3Credentials(server_->accessKey, server_->secretKey),
                                                      server_->region, "s3", WallClock::system().now()),
                                       {});
    ASSERT_TRUE(sent.isSuccess()) << sent.status;
  }

  InboxImport import(const InboxObject& object, const ImportStore& store) const {
    return BucketInboxTransfer::importInbox(here->executor, object, store, importedAt, {});
  }

  // Names of the downloads that are present now; the tests expect none once an import has ended,
  // whether it stored, refused or threw.
  std::set<std::string> temporaryFiles() const { return test::entryNames(here->support / "storage.tmp"); }
};

TEST_F(BucketInboxGatewayTest, AudioFilesBecomeRecordingsOnceAndOthersAreRefused) {
  auto store = importStore();
  std::set<std::string> whileImporting;
  // Looks into the download folder in the middle of an import, when the audio has been written but
  // the download is still there. Later imports through the same store overwrite the set, so it is
  // compared right after the first one.
  store.checkpoint = [&](ImportStep step, const std::filesystem::path&) {
    if (step == ImportStep::audioWritten) whileImporting = temporaryFiles();
  };

  const auto talk = drop("speech.mp3", "Talk.MP3");
  std::vector<PassProgress::Bytes> reports;
  const auto stored =
      BucketInboxTransfer::importInbox(here->executor, talk, store, importedAt,
                                       [&](const PassProgress::Bytes& bytes) { reports.push_back(bytes); });
  EXPECT_EQ(stored, InboxImport::stored(talk.id()));
  // The download is named after the object's id, with the extension in lower case: Talk.MP3 gives
  // the id and .mp3.
  EXPECT_EQ(whileImporting, std::set<std::string>{talk.id() + ".mp3"});
  ASSERT_FALSE(reports.empty());
  // Progress starts at zero of the listed size and ends at the full size, so a display can show
  // the total before the first byte has arrived.
  EXPECT_EQ(reports.front(), (PassProgress::Bytes{0, talk.file.size}));
  EXPECT_EQ(reports.back(), (PassProgress::Bytes{talk.file.size, talk.file.size}));
  const auto recording = here->recording(talk.id());
  EXPECT_EQ(recording.manifest.name, "Talk");
  EXPECT_EQ(recording.manifest.origin, "import");

  const auto meeting = drop("speech.wav", "Meeting.wav");
  const auto meetingImport = import(meeting, store);
  EXPECT_EQ(meetingImport, InboxImport::stored(meeting.id()));

  struct Case {
    std::string clip;
    std::string name;
    InboxImport expected;
  };
  // One store serves the cases in order, and the first relies on Meeting.wav having been imported
  // above.
  const std::vector<Case> cases{
      // The same audio again under another name: the recording that holds it is named.
      {"speech.wav", "Meeting again.wav", InboxImport::alreadyThere(meeting.id())},
      {"short.wav", "Short.wav", InboxImport::refused(ImportRefusal::tooShort)},
      {"notes.txt", "Notes.wav", InboxImport::refused(ImportRefusal::notAudio)},
  };
  for (const auto& c : cases) EXPECT_EQ(import(drop(c.clip, c.name), store), c.expected) << c.name;
  // An object imported before, listed again.
  EXPECT_EQ(import(meeting, store), InboxImport::alreadyThere(meeting.id()));
  // Only Talk and Meeting count; the repeated and refused files added nothing to the archive.
  EXPECT_EQ(here->executor.archive.scan().recordings.size(), 2u);
  EXPECT_TRUE(temporaryFiles().empty());
}

TEST_F(BucketInboxGatewayTest, AFileTheDecoderFailsOnIsRefusedAsNotAudio) {
  auto store = importStore();
  // The clip itself is good. The checkpoint throws in the decoder's place, so the error arises
  // inside a running import and must come back as a refusal, with no recording and no download
  // left behind.
  store.checkpoint = [](ImportStep, const std::filesystem::path&) {
    throw AudioDecodeError::unreadable("read: Input/output error");
  };
  const auto object = drop("speech.wav", "Broken.wav");
  test::LogCapture log;
  EXPECT_EQ(import(object, store), InboxImport::refused(ImportRefusal::notAudio));
  EXPECT_TRUE(log.has(object.id() + ": an inbox file could not be decoded"));
  EXPECT_TRUE(here->executor.archive.scan().recordings.empty());
  EXPECT_TRUE(temporaryFiles().empty());
}

TEST_F(BucketInboxGatewayTest, ADeclaredHashMustMatchAndNoneIsTakenUnchecked) {
  const auto bytes = readFile(InboxClips::shared() / "speech.wav");
  putAsAnotherTool(prefix_ + "inbox/Plain.wav", bytes, {});
  HTTPHeaders upper;
  auto declared = Digest::sha256Hex(bytes);
  // The digest is correct but written in capitals, and the import treats that as a mismatch: the
  // declared text must be the lower case form. The lambda takes an unsigned char because toupper
  // is undefined for negative values other than EOF.
  std::ranges::transform(declared, declared.begin(),
                         [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  upper.set("x-amz-meta-sha256", declared);
  putAsAnotherTool(prefix_ + "inbox/Upper.wav", bytes, upper);

  const auto store = importStore();
  EXPECT_EQ(test::thrownBy<BucketError>([&] { import(listedInbox("inbox/Upper.wav"), store); }),
            BucketError::hashMismatch());
  EXPECT_TRUE(temporaryFiles().empty());
  // An object that declares no hash has nothing to be compared with and is imported.
  EXPECT_TRUE(import(listedInbox("inbox/Plain.wav"), store).storedID());
}

TEST_F(BucketInboxGatewayTest, AnInboxFileIsDeletedOnlyInTheVersionListed) {
  // Gives the object a record in the ledger that names rec-1 as the holder of its audio, so each
  // case can show whether the deletion also clears the record.
  const auto remember = [&](const InboxObject& object) {
    here->ledger->changeAndSave([&](BucketState& state) {
      state.inbox[object.keyHash()] = {object.file.etag, std::nullopt, "rec-1"};
    });
  };
  const auto isThere = [&](const InboxObject& object) {
    return here->executor.client.head(prefix_ + object.key).has_value();
  };
  test::LogCapture log;

  const auto done = drop("speech.wav", "Done.wav");
  remember(done);
  // The result tells whether this call deleted the file. The two cases below return false, one
  // because the file was already gone and one because it had changed.
  EXPECT_TRUE(BucketInboxTransfer::deleteInbox(here->executor, done));
  EXPECT_FALSE(isThere(done));
  EXPECT_FALSE(here->stored().inbox.contains(done.keyHash()));
  EXPECT_TRUE(log.has(done.id() + ": its file deleted from the inbox"));

  // Deleted meanwhile by another computer: its record goes.
  const auto gone = drop("speech.wav", "Gone.wav");
  remember(gone);
  there->executor.client.deleteObject(prefix_ + gone.key);
  EXPECT_FALSE(BucketInboxTransfer::deleteInbox(here->executor, gone));
  EXPECT_FALSE(here->stored().inbox.contains(gone.keyHash()));

  // Dropped again with other bytes since the listing: both file and record stay.
  const auto replaced = drop("speech.wav", "Replaced.wav");
  remember(replaced);
  // The variable still holds the entity tag of the first drop, while the key now leads to other
  // bytes. The key hash is unchanged, so the record can still be looked up below.
  drop("short.wav", "Replaced.wav");
  EXPECT_FALSE(BucketInboxTransfer::deleteInbox(here->executor, replaced));
  EXPECT_TRUE(isThere(replaced));
  EXPECT_TRUE(here->stored().inbox.contains(replaced.keyHash()));
  EXPECT_TRUE(log.has(replaced.id() + ": its inbox file was replaced; left there"));
}

TEST(BucketInboxDeletionTest, AStorageThatRefusesTheConditionGetsAPlainDeletion) {
  // Plays a storage that answers 501 to any deletion carrying If-Match and accepts one without it.
  // The test storage reports a missing header as (none).
  test::FakeStorage storage([](const test::Seen& request, std::size_t, httplib::Response& response) {
    if (request.method == "HEAD") {
      response.set_header("ETag", "\"e1\"");
      response.status = 200;
    } else if (request.header("If-Match") != "(none)") {
      response.status = 501;
      response.set_content("<Error><Code>NotImplemented</Code></Error>", "application/xml");
    } else {
      response.status = 204;
    }
  });
  test::Machine machine(storage.server(), "velmora/");
  const InboxObject object{"inbox/Call.m4a", RemoteFile{"e1", 10}};
  machine.ledger->changeInMemory([&](BucketState& state) { state.inbox[object.keyHash()] = {"e1"}; });

  EXPECT_TRUE(BucketInboxTransfer::deleteInbox(machine.executor, object));
  // The HEAD comes first and confirms that the version is still e1. The conditional deletion is
  // then refused, and the plain one follows as the fallback, so the version has been compared even
  // where the storage cannot do it.
  EXPECT_EQ(storage.requests(), (std::vector<std::string>{"HEAD /notes/velmora/inbox/Call.m4a",
                                                          "DELETE /notes/velmora/inbox/Call.m4a",
                                                          "DELETE /notes/velmora/inbox/Call.m4a"}));
  // The HEAD answer has the entity tag in quotes, but the condition is sent without them.
  EXPECT_EQ(storage.seen()[1].header("If-Match"), "e1");
  EXPECT_EQ(storage.seen()[2].header("If-Match"), "(none)");
  EXPECT_TRUE(machine.stored().inbox.empty());
}

} // namespace
} // namespace velmora
