/*
 * Checks how a SyncCoordinator lets speech model downloads, removals and running jobs exclude each
 * other, and how each ending changes the model's status, the load-failure flag and the log. A fake
 * hub serves the model files, and one coordinator lives through a whole test, so a busy state left
 * behind by one call shows up in the next. Overlaps are arranged, not timed: a download is held by
 * a hub that pauses halfway, a job by a promise. The test thread makes the competing call, then
 * lets the other one go and collects its future.
 */
#include "core/foundation/CancellationError.h"
#include "core/jobs/SyncCoordinator.h"
#include "core/speech/SpeechModelError.h"

#include "JobsTestSupport.h"
#include "support/FakeModelHub.h"

#include <gtest/gtest.h>

#include <future>

namespace velmora {
namespace {

using State = SpeechModelFiles::State;
using test::FakeModelHub;

constexpr std::string_view whisperRepo = "ggerganov/whisper.cpp";

JobDependencies withHub(const FakeModelHub& hub) {
  auto deps = test::jobDependencies();
  deps.hubBase = hub.base();
  return deps;
}

// The error code of a failed speech-model operation; "none" when it did not fail that way.
std::string failureCode(const std::function<void()>& operation) {
  // Only SpeechModelError is turned into a code. An exception of another type leaves this function
  // and fails the test, so "none" means that the operation returned normally.
  try {
    operation();
  } catch (const SpeechModelError& error) {
    return error.code();
  }
  return "none";
}

class SpeechModelJobsTest : public testing::Test {
protected:
  State download(std::stop_token stop = {}) {
    return coordinator.downloadSpeechModel(
        "tiny", [](const SpeechModelDownload&) {}, std::move(stop));
  }
  // The download runs on its own thread; an exception it throws is kept in the future and comes
  // out of get().
  std::future<State> startDownload() {
    return std::async(std::launch::async, [this] { return download(); });
  }
  // Runs a job in the slot until `release` is fulfilled; it reports whether
  // the speech model loaded.
  std::future<JobReport> startJob(std::shared_future<void> release, std::optional<bool> speechModelLoads) {
    // Shared, because the lambdas below capture by value and a promise cannot be copied.
    auto started = std::make_shared<std::promise<void>>();
    auto job = std::async(std::launch::async, [=, this] {
      return JobSlotProbe::perform(
          coordinator, JobKind::transcription, JobOrigin::user,
          [=](const Config&, const JobDependencies&, JobOrigin, const JobControl&, std::stop_token) {
            started->set_value();
            release.wait();
            auto report =
                JobReport::bare(JobKind::transcription, JobOrigin::user, Outcome::success, std::nullopt);
            report.speechModelLoads = speechModelLoads;
            return report;
          });
    });
    // Returning only once the job's body runs guarantees that the slot is taken when the caller
    // tries its next operation.
    started->get_future().wait();
    return job;
  }
  void runJobReporting(std::optional<bool> speechModelLoads) {
    std::promise<void> release;
    auto job = startJob(release.get_future().share(), speechModelLoads);
    // The release must come before get(): the job waits for it, so the other order would block
    // forever.
    release.set_value();
    job.get();
  }
  bool modelsFolderExists() const { return std::filesystem::exists(dir / "support/models"); }

  test::TempDir dir;
  test::LogCapture log;
  // The hub and the folder stand before the coordinator because its initializer uses both;
  // destruction in reverse order also ends the coordinator first.
  FakeModelHub hub{test::smallModelRepos()};
  SyncCoordinator coordinator{test::jobConfig(dir), withHub(hub)};
};

TEST_F(SpeechModelJobsTest, ADownloadMakesTheModelReadyAndClearsALoadFailure) {
  // A job that reports false sets the load failure; without it the check after the download would
  // pass even if nothing were cleared.
  runJobReporting(false);
  ASSERT_TRUE(coordinator.speechModelLoadFailed());

  const auto before = coordinator.speechModelStatus("tiny");
  EXPECT_EQ(before.text(), "Not downloaded");
  EXPECT_TRUE(before.canDownload());

  EXPECT_EQ(download(), State::ready());
  EXPECT_FALSE(coordinator.speechModelLoadFailed());
  EXPECT_TRUE(log.has("speech model tiny downloaded: ready"));
  const auto after = coordinator.speechModelStatus("tiny");
  EXPECT_EQ(after.text(), "Ready, 0.3 MB");
  EXPECT_TRUE(after.canRemove());
}

TEST_F(SpeechModelJobsTest, OnlyOneDownloadAtATimeAndNoRemovalMeanwhile) {
  hub.setFile(std::string(whisperRepo), "ggml-tiny.bin",
              {.content = std::string(300'000, 'w'), .lfs = true, .pausesHalfway = true});
  auto first = startDownload();
  // Both refusals below need the first download to be under way; without this wait the second
  // could start first.
  ASSERT_TRUE(hub.waitUntilPaused());

  EXPECT_EQ(failureCode([&] { download(); }), "busy");
  EXPECT_EQ(failureCode([&] { coordinator.removeSpeechModels(); }), "busy");
  EXPECT_TRUE(modelsFolderExists()) << "nothing removed";
  EXPECT_FALSE(log.contains("failed")) << "a refusal logs nothing";

  hub.resume();
  // get() returns only when the first download has ended, so the next call no longer meets it.
  EXPECT_EQ(first.get(), State::ready());
  EXPECT_EQ(download(), State::ready()) << "the next one may run";
}

TEST_F(SpeechModelJobsTest, AJobAllowsADownloadButNotARemoval) {
  std::promise<void> release;
  auto job = startJob(release.get_future().share(), std::nullopt);

  EXPECT_EQ(download(), State::ready());
  EXPECT_EQ(failureCode([&] { coordinator.removeSpeechModels(); }), "busy");
  EXPECT_TRUE(modelsFolderExists());

  release.set_value();
  job.get();
  // Sets the load failure anew, as the download above left none for the removal to clear.
  runJobReporting(false);
  coordinator.removeSpeechModels();
  EXPECT_FALSE(modelsFolderExists());
  EXPECT_FALSE(coordinator.speechModelLoadFailed());
  EXPECT_TRUE(log.has("speech models removed"));
  EXPECT_EQ(coordinator.speechModelStatus("tiny").text(), "Not downloaded");
}

TEST_F(SpeechModelJobsTest, RemovingWhenNothingWasDownloadedSucceeds) {
  coordinator.removeSpeechModels();
  EXPECT_TRUE(log.has("speech models removed"));
}

TEST_F(SpeechModelJobsTest, AFailedOrCancelledDownloadEndsAndTheNextMayRun) {
  // The text "busy" is only the body of the answer. The code expected comes from the status,
  // http_503, and so differs from the "busy" of a refused second download.
  hub.answerListings(std::string(whisperRepo), 503, "busy");
  EXPECT_EQ(failureCode([&] { download(); }), "http_503");
  EXPECT_TRUE(log.has("speech model download failed: http_503"));

  std::stop_source cancel;
  // The stop is requested before the download begins, so the token is already stopped on entry.
  cancel.request_stop();
  EXPECT_THROW(download(cancel.get_token()), CancellationError);
  // The one line counted is that of the 503 above.
  EXPECT_EQ(log.starting("speech model download failed").size(), 1u) << "a cancellation is not logged";

  hub.answerListings(std::string(whisperRepo), 404, "gone");
  EXPECT_EQ(failureCode([&] { download(); }), "http_404") << "not busy: every ending clears the flag";
}

} // namespace
} // namespace velmora
