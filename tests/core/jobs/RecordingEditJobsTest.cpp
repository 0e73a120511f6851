#include "core/jobs/RecordingEditJobs.h"
#include "core/jobs/SyncCoordinator.h"

#include "../s3/S3TestSupport.h"
#include "JobsTestSupport.h"
#include "core/archive/Archive.h"
#include "core/bucket/BucketKeyStore.h"
#include "core/bucket/BucketStateStore.h"
#include "core/foundation/AsciiCase.h"
#include "core/foundation/RandomUUID.h"
#include "core/models/ModelKeyStore.h"
#include "core/models/ModelsTestSupport.h"
#include "core/refine/RefineTestSupport.h"
#include "core/settings/StateStore.h"
#include "support/FakeModelService.h"

#include <gtest/gtest.h>

#include <csignal>
#include <functional>
#include <mutex>

#include <sys/wait.h>
#include <unistd.h>

namespace velmora {
namespace {

using test::FakeModelService;
using test::LogCapture;
using test::TempDir;

const auto raw = test::rawTranscript({{"speaker_1", "uh hello there"}, {"speaker_2", "um good morning"}});
const auto startAt = test::instant("2024-05-01T10:00:00Z");

JobReport userReport(JobKind kind, std::optional<JobProblem> problem) {
  return JobReport::bare(kind, JobOrigin::user, problem ? Outcome::failure : Outcome::success,
                         std::move(problem));
}

FakeModelService::Answer claudeSays(const std::string& text) {
  return {200, R"({"content":[{"type":"text","text":")" + text + R"("}],"stop_reason":"end_turn"})", {}};
}

class RecordingEditJobsTest : public testing::Test {
protected:
  RecordingEditJobsTest() {
    deps.trash = Trash([this](const std::filesystem::path& folder) {
      std::lock_guard lock(mutex);
      if (trashRefuses) throw std::system_error(EACCES, std::generic_category());
      trashed.push_back(folder);
    });
    deps.storageDeletions = [this](const Config&, const std::vector<std::string>& ids, Timestamp) {
      std::lock_guard lock(mutex);
      storageDeleted = ids;
    };
    config.settings.processing.summaryModel = ModelChoice{ModelProvider::anthropic, "claude-x"};
    config.modelAPIBaseOverrides[ModelProvider::anthropic] = anthropic.base();
    ModelKeyStore(config).save(APIKey::parse("sk-ant-test-0123"), ModelProvider::anthropic);
  }
  LocalRecording place(const std::string& id = "rec-1", Timestamp start = startAt) {
    const auto leaf = start.rfc3339().substr(0, 10) + "_" + start.rfc3339().substr(11, 2) + "00";
    return test::placeTranscribed(config.paths.archive, id, start, leaf, raw);
  }
  SyncCoordinator& coordinator() {
    if (!coordinator_) coordinator_.emplace(config, deps);
    return *coordinator_;
  }
  AppState state() const { return StateStore(config.paths.state()).load(); }
  // Points the storage at a folder of its own in the test gateway, made
  // this system's by a first pull; returns the folder's prefix.
  std::string useStorage(const test::S3Server& server) {
    const auto prefix = "test-" + asciiLowercased(randomUUID()) + "/";
    config.settings.storage = {true, server.endpoint, server.region, server.bucket, prefix, true};
    BucketKeyStore(config).save(S3Credentials(server.accessKey, server.secretKey));
    deps.storageDeletions = JobDependencies::recordStorageDeletions;
    EXPECT_FALSE(
        BucketPass::forConfig(config, deps.bucket, deps.trash, "UTC", deps.clock)->pull(deps.clock).problem);
    return prefix;
  }
  // Deletes "rec-1" in a child process killed in its move to the Trash,
  // right after `move` did what it does.
  void deleteKilledIn(const std::function<void(const std::filesystem::path&)>& move) {
    std::fflush(nullptr);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      auto killed = deps;
      killed.trash = Trash([&move](const std::filesystem::path& folder) {
        move(folder);
        ::kill(::getpid(), SIGKILL);
      });
      RecordingEditJobs::runDelete({"rec-1"}, config, killed);
      ::_exit(1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the deletion was not killed";
  }

  TempDir dir;
  FakeModelService anthropic;
  Config config = test::jobConfig(dir);
  JobDependencies deps = test::jobDependencies();
  LogCapture log;
  std::mutex mutex;
  bool trashRefuses = false;
  std::vector<std::filesystem::path> trashed;
  std::optional<std::vector<std::string>> storageDeleted;

private:
  std::optional<SyncCoordinator> coordinator_;
};

TEST_F(RecordingEditJobsTest, AnEditIsSavedOrRefusedWithItsProblem) {
  place();
  EXPECT_EQ(coordinator().editRecording("rec-1", RecordingChange::title("Plans")),
            userReport(JobKind::editRecording, std::nullopt));
  EXPECT_TRUE(log.has("rec-1: title saved"));
  EXPECT_EQ(coordinator().editRecording("rec-1", RecordingChange::title(std::string(121, 'x'))),
            userReport(JobKind::editRecording, JobProblem::invalidTitle()));
  EXPECT_EQ(coordinator().editRecording("rec-1", RecordingChange::turnText({0, 1}, " ")),
            userReport(JobKind::editRecording, JobProblem::failed()));
  EXPECT_TRUE(log.has("rec-1: turn text not saved (the text of a turn is blank)"));
}

TEST_F(RecordingEditJobsTest, ARecordingBeingRecordedIsNotEdited) {
  const auto begun = coordinator().beginRecording(RecordingMode::audioOnly, std::nullopt);
  ASSERT_TRUE(begun.recording);
  const auto& id = begun.recording->id;
  EXPECT_EQ(coordinator().editRecording(id, RecordingChange::title("Plans")),
            userReport(JobKind::editRecording, JobProblem::failed()));
  EXPECT_TRUE(log.has(id + ": title not saved: still being recorded"));
  EXPECT_FALSE(log.contains("job started: editRecording")) << "no job was started";

  EXPECT_EQ(coordinator().deleteRecordings({id}), userReport(JobKind::deleteRecordings, std::nullopt));
  EXPECT_TRUE(trashed.empty());
}

TEST_F(RecordingEditJobsTest, DeletedRecordingsAreRecordedThenMovedToTheTrash) {
  const auto recording = place();
  config.settings.storage.enabled = true;
  config.settings.storage.endpoint = "https://s3.example.com";
  config.settings.storage.bucket = "archive";

  EXPECT_EQ(coordinator().deleteRecordings({"rec-1", "rec-1", "gone"}),
            userReport(JobKind::deleteRecordings, std::nullopt));
  EXPECT_EQ(trashed, std::vector<std::filesystem::path>{recording.dir});
  EXPECT_TRUE(state().deleted.contains("rec-1"));
  EXPECT_TRUE(log.has("rec-1: moved to the Trash"));
  EXPECT_TRUE(log.has("1 recording(s) moved to the Trash, 0 failed, 1 not in the archive"));
  EXPECT_EQ(storageDeleted, std::vector<std::string>{"rec-1"});
}

// Other computers learn of the deletion at once, not after this one's next sync.
TEST_F(RecordingEditJobsTest, DeletedRecordingsLeaveTheStorageAtOnce) {
  const auto server = test::S3Server::gateway();
  if (!server) GTEST_SKIP() << "no S3 gateway started";
  const auto prefix = useStorage(*server);
  place();
  const auto client = server->client();
  test::writeFile(dir / "audio", "OggS");
  client.put(prefix + "recordings/rec-1/audio.ogg", dir / "audio", "audio/ogg", S3WriteCondition::none());

  EXPECT_EQ(coordinator().deleteRecordings({"rec-1"}), userReport(JobKind::deleteRecordings, std::nullopt));
  EXPECT_TRUE(client.head(prefix + "deleted/rec-1.json"));
  EXPECT_TRUE(client.listAll(prefix + "recordings/").empty());
  EXPECT_TRUE(
      BucketStateStore(config.paths.storageState()).load(config.storagePlace()).pendingTombstones.empty());
}

// A deletion killed in its move to the Trash ends the same everywhere at
// the next sync: moved, it is published (the other computers must not keep
// the recording for good); still here, its deletion is taken back.
TEST_F(RecordingEditJobsTest, ADeletionKilledInItsMoveEndsTheSameEverywhere) {
  const auto server = test::S3Server::gateway();
  if (!server) GTEST_SKIP() << "no S3 gateway started";
  for (const bool moved : {true, false}) {
    SCOPED_TRACE(moved ? "killed after the move" : "killed before the move");
    const auto prefix = useStorage(*server);
    place();
    const auto pass = BucketPass::forConfig(config, deps.bucket, deps.trash, "UTC", deps.clock);
    ASSERT_EQ(pass->push(pass->pull(deps.clock), deps.clock).problem, std::nullopt);
    const auto client = server->client();
    ASSERT_FALSE(client.listAll(prefix + "recordings/rec-1/").empty());

    const auto trashed = dir / ("trashed-" + prefix.substr(0, prefix.size() - 1));
    ASSERT_NO_FATAL_FAILURE(deleteKilledIn([&](const std::filesystem::path& folder) {
      if (moved) std::filesystem::rename(folder, trashed);
    }));
    EXPECT_EQ(std::filesystem::exists(trashed), moved);

    const auto pull = pass->pull(deps.clock);
    EXPECT_EQ(pass->push(pull, deps.clock).problem, std::nullopt);
    EXPECT_EQ(client.head(prefix + "deleted/rec-1.json").has_value(), moved);
    EXPECT_EQ(client.listAll(prefix + "recordings/").empty(), moved);
    EXPECT_TRUE(
        BucketStateStore(config.paths.storageState()).load(config.storagePlace()).pendingTombstones.empty());
  }
}

TEST_F(RecordingEditJobsTest, ARefusedMoveFailsTheJobAndKeepsItsDeletion) {
  place();
  trashRefuses = true;
  EXPECT_EQ(coordinator().deleteRecordings({"rec-1"}),
            userReport(JobKind::deleteRecordings, JobProblem::failed()));
  EXPECT_TRUE(state().deleted.contains("rec-1"));
  EXPECT_TRUE(log.contains("rec-1: not moved to the Trash ("));
  EXPECT_FALSE(storageDeleted) << "only what was moved is deleted in the storage";
}

TEST_F(RecordingEditJobsTest, NothingIsMovedWhileTheDeletionCannotBeRecorded) {
  place();
  // A state file whose folder is a file can be neither read nor moved aside.
  test::writeFile(dir / "not-a-folder", "");
  config.paths.appSupport = dir / "not-a-folder";
  EXPECT_EQ(RecordingEditJobs::runDelete({"rec-1"}, config, deps),
            userReport(JobKind::deleteRecordings, JobProblem::failed()));
  EXPECT_TRUE(trashed.empty());
  EXPECT_TRUE(log.contains("cannot write state.json: "));
}

TEST_F(RecordingEditJobsTest, NothingIsMovedWhileTheDeletionCannotBeRecordedForTheStorage) {
  place();
  config.settings.storage.enabled = true;
  config.settings.storage.endpoint = "https://s3.example.com";
  config.settings.storage.bucket = "archive";
  deps.storageDeletions = [](const Config&, const std::vector<std::string>&, Timestamp) {
    throw std::system_error(EIO, std::generic_category(), "storage-state.json");
  };
  EXPECT_EQ(RecordingEditJobs::runDelete({"rec-1"}, config, deps),
            userReport(JobKind::deleteRecordings, JobProblem::failed()));
  EXPECT_TRUE(trashed.empty());
  EXPECT_TRUE(log.contains("deletions not recorded: "));
}

TEST_F(RecordingEditJobsTest, ASummaryOnRequestIsWritten) {
  const auto recording = place();
  anthropic.script("GET", "/v1/models", {{200, R"({"data":[],"has_more":false})", {}}});
  anthropic.script("POST", "/v1/messages", {claudeSays("Morning Greetings\\n\\nTwo people say hello.")});
  EXPECT_EQ(coordinator().regenerateSummary("rec-1"), userReport(JobKind::regenerateSummary, std::nullopt));
  EXPECT_EQ(test::readFile(recording.dir.parent_path() / "2024-05-01_1000 Morning Greetings" / "summary.md"),
            "Two people say hello.\n");
  EXPECT_TRUE(log.has("rec-1: summary on request with anthropic claude-x"));
}

TEST_F(RecordingEditJobsTest, ASummaryThatCannotBeAskedForSendsNothing) {
  place();
  config.settings.processing.enabled = false;
  EXPECT_EQ(coordinator().regenerateSummary("rec-1"),
            userReport(JobKind::regenerateSummary,
                       JobProblem::summaryUnavailable(SummaryUnavailableReason::processingOff())));
  EXPECT_TRUE(anthropic.requests().empty());
  EXPECT_TRUE(log.has("rec-1: summary not asked for (Processing is turned off in Settings)"));
}

TEST_F(RecordingEditJobsTest, ARefusedKeyPausesTheProviderForLaterSummaries) {
  place();
  anthropic.script("GET", "/v1/models", {{200, R"({"data":[],"has_more":false})", {}}});
  anthropic.script("POST", "/v1/messages",
                   {{401, R"({"type":"error","error":{"type":"authentication_error"}})", {}}});
  const auto paused = userReport(
      JobKind::regenerateSummary,
      JobProblem::summaryUnavailable(SummaryUnavailableReason::paused(ModelProvider::anthropic, Pause::key)));
  EXPECT_EQ(coordinator().regenerateSummary("rec-1"), paused);
  EXPECT_EQ(state().processing.paused,
            (std::map<ModelProvider, Pause>{{ModelProvider::anthropic, Pause::key}}));
  EXPECT_TRUE(log.has("rec-1: summary on request failed (anthropic, class key, status 401, code "
                      "authentication_error, request id -)"));
  const auto sent = anthropic.requests().size();
  EXPECT_EQ(coordinator().regenerateSummary("rec-1"), paused);
  EXPECT_EQ(anthropic.requests().size(), sent);
}

TEST_F(RecordingEditJobsTest, TheLocalServerIsReportedRunningOrNot) {
  place();
  config.settings.processing.summaryModel = ModelChoice{ModelProvider::local, "qwen"};
  config.modelAPIBaseOverrides[ModelProvider::local] = test::refusingBase();
  auto down =
      userReport(JobKind::regenerateSummary,
                 JobProblem::summaryUnavailable(SummaryUnavailableReason::notRunning(ModelProvider::local)));
  down.modelServers[ModelProvider::local] = false;
  EXPECT_EQ(coordinator().regenerateSummary("rec-1"), down);

  FakeModelService server;
  server.script("GET", "/v1/models", {{200, R"({"data":[{"id":"qwen"}]})", {}}});
  server.script(
      "POST", "/v1/chat/completions",
      {{200, R"({"choices":[{"finish_reason":"stop","message":{"content":"Plans\n\nA plan."}}]})", {}}});
  config.modelAPIBaseOverrides[ModelProvider::local] = server.base();
  coordinator().update(config);
  auto up = userReport(JobKind::regenerateSummary, std::nullopt);
  up.modelServers[ModelProvider::local] = true;
  EXPECT_EQ(coordinator().regenerateSummary("rec-1"), up);
}

} // namespace
} // namespace velmora
