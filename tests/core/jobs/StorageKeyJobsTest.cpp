// The jobs that store and remove the storage key, against the Ceph RADOS
// Gateway that the test script starts.
#include "core/bucket/BucketKeyStore.h"
#include "core/jobs/SyncCoordinator.h"
#include "core/settings/StateStore.h"

#include "../s3/S3TestSupport.h"
#include "JobsTestSupport.h"
#include "support/PrivateValuesShown.h"

#include <gtest/gtest.h>

#include <atomic>

namespace velmora {
namespace {

using test::HookedTransport;
using test::LogCapture;
using test::S3Server;
using test::TempDir;

// The whole report expected of a save: the outcome follows from the problem, failure when there is
// one and success for nullopt, so tests name only the problem.
JobReport saveReport(std::optional<JobProblem> problem) {
  return JobReport::bare(JobKind::saveStorageKey, JobOrigin::user,
                         problem ? Outcome::failure : Outcome::success, problem);
}

JobReport removeReport(std::optional<JobProblem> problem) {
  return JobReport::bare(JobKind::removeStorageKey, JobOrigin::user,
                         problem ? Outcome::failure : Outcome::success, problem);
}

// Runs each job through a coordinator on a config that points at the gateway, then compares the
// report, the key file, the log and the number of storage requests.
class StorageKeyJobsTest : public test::S3ServerTest {
protected:
  void SetUp() override {
    useServer(S3Server::gateway(),
              "no S3 gateway: VELMORA_TEST_S3_ENDPOINT is not set (./test.sh starts one)");
    // A return inside useServer leaves only that function, so SetUp must check for itself before
    // it dereferences server_.
    if (!server_) return;
    config.settings.storage =
        StorageSettings{true, server_->endpoint, server_->region, server_->bucket, prefix_, true};
  }

  // Dependencies whose storage requests are counted, with hooks around each.
  JobDependencies dependencies(std::function<void()> before = nullptr,
                               std::function<void()> after = nullptr) {
    // Wraps the usual bucket transport. The count goes up before the `before` hook runs, so a
    // request whose hook cancels the job is counted too. The hook holds `this`, so the coordinator
    // must not outlive the fixture.
    auto deps = test::jobDependencies();
    deps.bucket = std::make_shared<HookedTransport>(
        deps.bucket,
        [this, before] {
          ++requests;
          if (before) before();
        },
        after);
    return deps;
  }
  JobReport save(const std::string& accessKeyID, const std::string& secret) {
    // A new coordinator for each save: what one save leaves for the next is on disk or in the
    // bucket, not in this object.
    SyncCoordinator coordinator(config, dependencies());
    return coordinator.saveStorageKey(accessKeyID, secret);
  }
  std::optional<S3Credentials> storedKey() const { return BucketKeyStore(config).load(); }
  S3Credentials goodKey() const { return S3Credentials(server_->accessKey, server_->secretKey); }
  // Neither the log, private values shown, nor the report shows a secret.
  void expectSecretsUnseen(const JobReport& report) const {
    // The second value is the wrong secret that the refusal test sends; a refused secret must stay
    // as hidden as the stored one.
    for (const auto& secret : {server_->secretKey, std::string("not-the-secret")}) {
      EXPECT_FALSE(log.contains(secret)) << "a log line shows a secret";
      if (report.problem) {
        EXPECT_EQ(report.problem->description().find(secret), std::string::npos);
      }
    }
  }

  TempDir dir;
  Config config = test::jobConfig(dir);
  // Adds up over every coordinator built from dependencies() in one test, so a final check for 0
  // covers all the jobs before it.
  std::atomic<int> requests = 0;
  test::PrivateValuesShown shown;
  LogCapture log;
};

TEST_F(StorageKeyJobsTest, AKeyTheBucketAcceptsIsStoredTrimmed) {
  // Storage starts out paused because of its key, so the empty pause below shows that storing an
  // accepted key lifts it.
  StateStore(config.paths.state()).update([](AppState& state) { state.storage.pause(StoragePause::key); });

  const auto report = save(" " + server_->accessKey + "\n", "\t" + server_->secretKey + " \r\n");

  EXPECT_EQ(report, saveReport(std::nullopt));
  EXPECT_EQ(storedKey(), goodKey());
  EXPECT_EQ(StateStore(config.paths.state()).load().storage.paused, std::nullopt);
  expectSecretsUnseen(report);
}

TEST_F(StorageKeyJobsTest, AKeyTheBucketRefusesIsNotStoredAndSaysWhy) {
  BucketKeyStore(config).save(S3Credentials("OLDKEY", "old-secret"));
  // The marker first, so that the read-only key gets as far as the probe.
  ASSERT_EQ(save(server_->accessKey, server_->secretKey), saveReport(std::nullopt));
  // The successful save replaced the old key. It is put back so that the last check can show that
  // neither refusal touched it.
  BucketKeyStore(config).save(S3Credentials("OLDKEY", "old-secret"));
  const auto readOnly = *S3Server::gatewayReadOnly();

  const auto wrongSecret = save(server_->accessKey, "not-the-secret");
  const auto cannotWrite = save(readOnly.accessKey, readOnly.secretKey);

  EXPECT_EQ(wrongSecret, saveReport(JobProblem::storageKeyRefused(BucketCheck::keyRejected())));
  EXPECT_EQ(wrongSecret.problem->description(),
            "The access key was not stored: the storage rejected the access key");
  EXPECT_EQ(cannotWrite, saveReport(JobProblem::storageKeyRefused(BucketCheck::readOnly())));
  EXPECT_EQ(storedKey(), S3Credentials("OLDKEY", "old-secret"));
  expectSecretsUnseen(wrongSecret);
}

TEST_F(StorageKeyJobsTest, AnAcceptedKeyThatCannotBeWrittenIsRefused) {
  // A directory in the place of the key file makes the local write fail after the bucket has
  // accepted the key. The report must then be a refusal, not a success.
  std::filesystem::create_directories(config.paths.storageKey());
  EXPECT_EQ(save(server_->accessKey, server_->secretKey),
            saveReport(JobProblem::storageKeyRefused(BucketCheck::rejected("local_io_error"))));
  EXPECT_TRUE(std::filesystem::is_directory(config.paths.storageKey()));
}

TEST_F(StorageKeyJobsTest, NothingIsAskedOfTheBucketWithoutStorageOrAKey) {
  struct Case {
    std::string name;
    std::function<void(StorageSettings&)> change;
  };
  const Case unconfigured[] = {
      {"off", [](StorageSettings& storage) { storage.enabled = false; }},
      {"blank endpoint", [](StorageSettings& storage) { storage.endpoint = " \n"; }},
      {"no bucket", [](StorageSettings& storage) { storage.bucket = ""; }},
  };
  // Each case edits the settings in place, so every round starts from this copy; otherwise "off"
  // would still hold in the later cases and hide what they test.
  const auto configured = config.settings.storage;
  for (const auto& [name, change] : unconfigured) {
    SCOPED_TRACE(name);
    config.settings.storage = configured;
    change(config.settings.storage);
    EXPECT_EQ(save(server_->accessKey, server_->secretKey), saveReport(JobProblem::storageNotConfigured()));
  }
  // Without this the empty bucket of the last case would remain, and the malformed keys would be
  // reported as storage not configured.
  config.settings.storage = configured;
  // Trimming strips only the ends: " \n" becomes empty, while the space in "AK ID" and the tab in
  // "sec\tret" remain and make the key invalid. The last secret is refused for its length of 513.
  const std::pair<std::string, std::string> malformed[] = {
      {"", server_->secretKey},
      {server_->accessKey, " \n"},
      {"AK ID", server_->secretKey},
      {server_->accessKey, "sec\tret"},
      {server_->accessKey, std::string(513, 's')},
  };
  for (const auto& [accessKeyID, secret] : malformed) {
    SCOPED_TRACE(accessKeyID + " / " + secret);
    EXPECT_EQ(save(accessKeyID, secret), saveReport(JobProblem::invalidStorageKey()));
  }
  // One count for all eight saves above: settings and key are judged before the first request.
  EXPECT_EQ(requests, 0);
  EXPECT_FALSE(std::filesystem::exists(config.paths.storageKey()));
  for (const auto& line : log.lines()) EXPECT_NE(line.category, LogCategory::storage) << line.message;
}

// The job reports what the user asked for: a cancel that came in time is a
// cancel, even when the key got through the check and was written.
TEST_F(StorageKeyJobsTest, ACancelledJobReportsCancelledWhateverTheCheckGave) {
  // The hooks need the coordinator that is being built with them, so they reach it through this
  // pointer, which is set before the job starts.
  SyncCoordinator* running = nullptr;
  int seen = 0;
  // The fifth request is the probe's delete, the last of the check.
  SyncCoordinator late(config, dependencies(nullptr, [&] {
                         // Runs after an exchange is complete: requests one to four pass, and the
                         // cancel comes when the fifth has been answered. The check has then
                         // succeeded, and the key is still written.
                         if (++seen == 5) running->cancel();
                       }));
  running = &late;
  EXPECT_EQ(late.saveStorageKey(server_->accessKey, server_->secretKey), saveReport(JobProblem::cancelled()));
  EXPECT_EQ(storedKey(), goodKey());

  // Takes away the key the late cancel left, so that finding none at the end proves the early
  // cancel stored nothing.
  BucketKeyStore(config).remove();
  // Here the cancel comes before the first request goes out, so the check cannot succeed.
  SyncCoordinator early(config, dependencies([&] { running->cancel(); }));
  running = &early;
  EXPECT_EQ(early.saveStorageKey(server_->accessKey, server_->secretKey),
            saveReport(JobProblem::cancelled()));
  EXPECT_EQ(storedKey(), std::nullopt);
}

TEST_F(StorageKeyJobsTest, RemovingTheKeyTellsWhetherAFileWent) {
  SyncCoordinator coordinator(config, dependencies());
  // Having no key to remove is a success; the report is the same as for a real removal, and only
  // the log line tells them apart.
  EXPECT_EQ(coordinator.removeStorageKey(), removeReport(std::nullopt));
  EXPECT_TRUE(log.has("storage key removed: false"));

  BucketKeyStore(config).save(goodKey());
  EXPECT_EQ(coordinator.removeStorageKey(), removeReport(std::nullopt));
  EXPECT_TRUE(log.has("storage key removed: true"));
  EXPECT_FALSE(std::filesystem::exists(config.paths.storageKey()));

  // The entry inside matters: std::filesystem::remove would delete an empty directory, but fails
  // on one that holds something.
  std::filesystem::create_directories(config.paths.storageKey() / "inside");
  EXPECT_EQ(coordinator.removeStorageKey(), removeReport(JobProblem::failed()));
  EXPECT_TRUE(log.has("cannot delete the storage key file"));
  // Removing the key is purely local; none of the three removals sent a request.
  EXPECT_EQ(requests, 0);
}

} // namespace
} // namespace velmora
