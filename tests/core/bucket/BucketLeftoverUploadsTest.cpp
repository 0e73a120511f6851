// Multipart uploads that a run began and never closed: aborted by the next
// run, also after the process was killed in the middle of one.
#include "core/foundation/Digest.h"
#include "core/http/CurlTransport.h"
#include "core/s3/S3Signer.h"

#include "BucketMachines.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <random>
#include <regex>

namespace velmora {
namespace {

using test::readFile;

TEST(BucketLeftoverUploadsTest, EachRecordedUploadIsAbortedOnceAndAFailureWaitsForTheNextRun) {
  int abortsOfU1 = 0;
  test::FakeStorage storage([&](const test::Seen& request, std::size_t, httplib::Response& response) {
    if (request.target.ends_with("?uploadId=u-denied")) {
      response.status = 403;
      response.set_content("<Error><Code>AccessDenied</Code></Error>", "application/xml");
    } else if (request.target.ends_with("?uploadId=u1") && ++abortsOfU1 > 1) {
      // The second abort of u1 finds it gone. The counter rises only for targets that end in u1,
      // since && stops before it for others.
      response.status = 404;
      response.set_content("<Error><Code>NoSuchUpload</Code></Error>", "application/xml");
    } else {
      response.status = 204;
    }
  });
  test::Machine machine(storage.server(), "velmora/");
  const BucketState::OpenUpload first{"rec-2", "audio.ogg", "u1"};
  const BucketState::OpenUpload denied{"rec-2", "audio.ogg", "u-denied"};
  const BucketState::OpenUpload video{"rec-3", "video.mov", "u3"};
  // The same upload is recorded twice, to show what a duplicate record does.
  machine.ledger->changeInMemory([&](BucketState& state) { state.uploads = {first, first, denied, video}; });

  test::LogCapture log;
  machine.executor.abortLeftoverUploads();
  // Requests follow the order of the records, duplicates are not merged, and the refusal of
  // u-denied does not keep u3 from being tried.
  EXPECT_EQ(storage.requests(), (std::vector<std::string>{
                                    "DELETE /notes/velmora/recordings/rec-2/audio.ogg?uploadId=u1",
                                    "DELETE /notes/velmora/recordings/rec-2/audio.ogg?uploadId=u1",
                                    "DELETE /notes/velmora/recordings/rec-2/audio.ogg?uploadId=u-denied",
                                    "DELETE /notes/velmora/recordings/rec-3/video.mov?uploadId=u3",
                                }));
  // The 404 counts as closed, so both records of u1 go. Only the 403 leaves its record behind.
  EXPECT_EQ(machine.stored().uploads, std::vector<BucketState::OpenUpload>{denied});
  // One line for the 204 and one for the 404, which is logged as an abort too.
  EXPECT_EQ(log.starting("rec-2: an unfinished upload aborted").size(), 2u);
  EXPECT_TRUE(log.has("rec-3: an unfinished upload aborted"));
  EXPECT_TRUE(log.has("rec-2: cannot abort an unfinished upload: AccessDenied (HTTP 403)"));
}

TEST(BucketLeftoverUploadsTest, WithNoUploadRecordedNothingIsAskedOrWritten) {
  test::FakeStorage storage(
      [](const test::Seen&, std::size_t, httplib::Response& response) { response.status = 204; });
  test::Machine machine(storage.server(), "velmora/");
  test::LogCapture log;
  machine.executor.abortLeftoverUploads();
  EXPECT_TRUE(storage.requests().empty());
  // Saving would create the state file, so its absence shows that a call with nothing to do does
  // not save.
  EXPECT_FALSE(std::filesystem::exists(machine.support / "storage-state.json"));
  EXPECT_TRUE(log.lines().empty());
}

// A multipart upload whose abort fails stays recorded, so that the next run
// aborts it: a failed abort is never taken for a closed upload.
TEST(BucketLeftoverUploadsTest, AnUploadWhoseAbortFailedKeepsItsRecordUntilAnAbortSucceeds) {
  // Atomic because the server's handler reads it on another thread than the one that changes it
  // below.
  std::atomic<bool> abortsRefused = true;
  test::FakeStorage storage([&](const test::Seen& request, std::size_t, httplib::Response& response) {
    if (request.method == "POST" && request.target.ends_with("?uploads")) {
      response.set_content(
          "<InitiateMultipartUploadResult><UploadId>u1</UploadId></InitiateMultipartUploadResult>",
          "application/xml");
    } else if (request.method == "PUT") {
      // Completing a multipart upload names each part by its ETag, so the answer to a part must
      // carry one.
      response.set_header("ETag", "\"p1\"");
    } else if (request.method == "POST") {
      // The POST left over is the completion. Its 412 says that the condition of a new object no
      // longer holds, which makes the run abort the upload and meet the 403 below.
      response.status = 412;
      response.set_content("<Error><Code>PreconditionFailed</Code></Error>", "application/xml");
    } else if (abortsRefused) {
      response.status = 403;
      response.set_content("<Error><Code>AccessDenied</Code></Error>", "application/xml");
    } else {
      response.status = 204;
    }
  });
  // With parts of 4 bytes, the ten bytes of "OggS audio" go up as 4, 4 and 2, so a tiny file takes
  // the multipart path.
  test::Machine machine(storage.server(), "velmora/", S3Client::Multipart(4, 4));
  const auto folder = machine.archiveRoot / "rec-1";
  std::filesystem::create_directories(folder);
  test::writeFile(folder / "audio.ogg", "OggS audio");
  auto manifest = test::audioManifest("rec-1", test::at("2025-03-01T10:00:00Z"));
  manifest.audio->sha256 = Digest::sha256HexOfFile(folder / "audio.ogg");
  const BucketStep push{
      "rec-1",
      BucketPhase::push,
      BucketFiles::Kind::audio,
      {{"audio.ogg", BucketFiles::Kind::audio, BucketFileAction::upload(S3WriteCondition::newObject())}}};

  test::LogCapture log;
  const auto outcome = machine.executor.run(push, LocalRecording{folder, manifest, false}, {}, false, {});
  // The refused completion is reported as a change made meanwhile, not thrown, even though the
  // abort after it failed as well.
  EXPECT_EQ(outcome.changedMeanwhile, 1);
  const BucketState::OpenUpload open{"rec-1", "audio.ogg", "u1"};
  EXPECT_EQ(machine.stored().uploads, std::vector<BucketState::OpenUpload>{open});
  EXPECT_TRUE(log.has("rec-1: cannot abort an unfinished upload: AccessDenied (HTTP 403)"));

  // From here a DELETE gets 204, so the record kept above is enough to close the upload, and it is
  // dropped.
  abortsRefused = false;
  machine.executor.abortLeftoverUploads();
  EXPECT_TRUE(machine.stored().uploads.empty());
  EXPECT_TRUE(log.has("rec-1: an unfinished upload aborted"));
}

// Runs against an S3 gateway that really holds uploads open. The helpers ask the gateway directly,
// so that a test can compare what is open there with what the machine has recorded.
class BucketLeftoverUploadsGatewayTest : public test::TwoMachinesTest {
protected:
  // Parts of 5 MiB, the least the gateway takes for all but the last.
  void SetUp() override {
    start(test::S3Server::gateway(), "no S3 gateway started", S3Client::Multipart(6 << 20, 5 << 20));
  }

  // Signs with the hash of an empty payload, so it suits only requests without a body. A failed
  // answer marks the test as failed but is still returned, and the caller goes on.
  HTTPResponse send(const HTTPRequest& request) const {
    const auto answer =
        CurlTransport::storage()->send(S3Signer::sign(request, S3Signer::emptyPayloadHash,
                                                      S3Credentials(server_->accessKey, server_->secretKey),
                                                      server_->region, "s3", WallClock::system().now()),
                                       {});
    EXPECT_TRUE(answer.isSuccess()) << answer.body;
    return answer;
  }

  // The IDs of the multipart uploads the storage holds open under the prefix.
  std::vector<std::string> openUploads() const {
    // No key is given, so the request goes to the bucket, where "uploads" asks for its open
    // multipart uploads. The prefix keeps out those of other keys.
    const auto answer = send(here->executor.client.makeRequest(
        "GET", std::nullopt, {{"uploads"}, {"prefix", prefix_}}, {}, HTTPBody::none()));
    std::vector<std::string> ids;
    const std::regex uploadID("<UploadId>([^<]*)</UploadId>");
    for (std::sregex_iterator it(answer.body.begin(), answer.body.end(), uploadID), end; it != end; ++it)
      ids.push_back((*it)[1]);
    // Sorted by ID, not by start, so an expected list of several IDs must be sorted too.
    std::ranges::sort(ids);
    return ids;
  }

  // Opens a multipart upload of the key, as a run killed before it could record it did.
  std::string startUpload(const std::string& key) const {
    // This bypasses the executor's run, so the ledger gets no record of the upload.
    const auto answer =
        send(here->executor.client.makeRequest("POST", key, {{"uploads"}}, {}, HTTPBody::none()));
    return S3Listing::uploadID(answer.body, std::nullopt);
  }
};

// An upload a killed run never recorded is aborted once it is a day old, by
// a completed pass; a younger one may be another device's under way, and
// one a record names is the record's to close.
TEST_F(BucketLeftoverUploadsGatewayTest, AnUploadNoRecordNamesIsAbortedOnceItIsADayOld) {
  const auto forgotten = startUpload(prefix_ + "recordings/rec-1/audio.ogg");
  const auto recorded = startUpload(prefix_ + "recordings/rec-2/audio.ogg");
  // No record names this one either, but it lies outside "recordings/", and the pass below leaves
  // it open whatever its age.
  const auto inbox = startUpload(prefix_ + "inbox/talk.mp3");
  here->ledger->changeAndSave([&](BucketState& state) {
    state.uploads = {{"rec-2", "audio.ogg", recorded}};
  });
  auto all = std::vector<std::string>{forgotten, recorded, inbox};
  std::ranges::sort(all);

  const auto now = WallClock::system().now();
  // All three uploads are seconds old at this time, so none is aborted.
  here->executor.abortUnrecordedUploads(now);
  EXPECT_EQ(openUploads(), all);

  test::LogCapture log;
  // The caller passes the time, so the uploads are aged without waiting. The extra 60 seconds
  // leave room for uploads that began slightly after or before "now" was taken.
  here->executor.abortUnrecordedUploads(
      Timestamp::fromParts(now.seconds() + BucketExecutor::unrecordedUploadAge.count() + 60, 0));
  std::erase(all, forgotten);
  EXPECT_EQ(openUploads(), all);
  EXPECT_TRUE(log.has("storage: 1 unfinished uploads that no record named aborted"));

  // Closes what the pass rightly left: the recorded upload through its record, the inbox one by
  // hand. Nothing else may be open after that.
  here->executor.abortLeftoverUploads();
  here->executor.client.abortMultipartUpload(prefix_ + "inbox/talk.mp3", inbox);
  EXPECT_TRUE(openUploads().empty());
}

TEST_F(BucketLeftoverUploadsGatewayTest, AnUploadCutOffByAKilledProcessIsAbortedByTheNextRun) {
  // At 5 MiB a part, 12 MiB make parts of 5, 5 and 2, so the upload is still open when the first
  // part is reported. The fixed seed gives the same bytes at each run.
  std::string audio(12 << 20, '\0');
  std::mt19937 random(7);
  for (auto& byte : audio) byte = static_cast<char>(random());
  const auto recording = record(*here, "rec-big", audio);
  const auto newObject = BucketFileAction::upload(S3WriteCondition::newObject());
  const auto push = step("rec-big", BucketPhase::push,
                         {transfer("audio.ogg", newObject), transfer(".manifest.json", newObject)});

  // The child writes one byte here when its first part is sent, so the kill falls in the middle of
  // the upload without relying on a delay.
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  const pid_t child = ::fork();
  ASSERT_NE(child, -1);
  if (child == 0) {
    // Tells the test once the first part is sent, then waits for its end.
    try {
      // The callback runs inside the upload, and pause holds it there until SIGKILL, so no cleanup
      // of the run takes place. The catch and _exit keep a child that gets further from running on
      // as a second copy of the test program.
      here->executor.run(push, recording, {}, false, [&](const PassProgress::Bytes&) {
        const char sent = 1;
        if (::write(ready[1], &sent, 1) == 1) ::pause();
      });
    } catch (...) {
    }
    ::_exit(1);
  }
  ::close(ready[1]);
  char sent = 0;
  // The parent has closed its own writing end, so if the child dies early, read returns 0 instead
  // of waiting forever.
  const auto told = ::read(ready[0], &sent, 1);
  ::kill(child, SIGKILL);
  ::waitpid(child, nullptr, 0);
  ::close(ready[0]);
  // Checked after the kill and the wait, so that a failure here leaves no child process behind.
  ASSERT_EQ(told, 1) << "the child ended before its first part";

  // After the fork the child changed its own copy of memory, so its record can reach this process
  // only through the saved state.
  here->restart();
  const auto left = here->ledger->state().uploads;
  ASSERT_EQ(left.size(), 1u);
  // The recorded ID is the one open at the gateway: the record was saved before the first part was
  // reported.
  EXPECT_EQ(openUploads(), std::vector<std::string>{left[0].uploadID});
  // Parts of an upload that was not completed do not show up as an object.
  EXPECT_TRUE(listed("rec-big").empty());

  test::LogCapture log;
  here->executor.abortLeftoverUploads();
  EXPECT_TRUE(log.has("rec-big: an unfinished upload aborted"));
  EXPECT_TRUE(here->stored().uploads.empty());
  EXPECT_TRUE(openUploads().empty());

  // The same step runs again unchanged. Its condition of a new object still holds because the
  // killed run completed nothing; the two uploads are the audio and the manifest.
  const auto outcome = here->executor.run(push, recording, {}, false, {});
  EXPECT_EQ(outcome.uploaded, 2);
  EXPECT_TRUE(outcome.manifestUploaded);
  EXPECT_TRUE(openUploads().empty());
  EXPECT_TRUE(here->stored().uploads.empty());
  const auto head = here->executor.client.head(prefix_ + "recordings/rec-big/audio.ogg");
  ASSERT_TRUE(head);
  // The declared hash covers the whole file, not its parts, so it can be compared with the hash of
  // the bytes in memory.
  EXPECT_EQ(head->declaredSHA256, Digest::sha256Hex(audio));
  EXPECT_EQ(head->size, static_cast<std::int64_t>(audio.size()));
}

} // namespace
} // namespace velmora
