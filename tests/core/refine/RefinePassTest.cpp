/*
 * Runs the whole pass over a temporary archive with a scripted model client, and checks what it
 * leaves behind: the report, the manifests, state.json, the log and the progress. Tests place
 * transcribed recordings, queue the client's answers or errors in the order the pass will ask for
 * them, run it and read the results back from disk. Passes of one test share the archive and the
 * state file, so pauses and failure records carry over between them. The last two tests check the
 * counting of attempts and the growing retry wait without a pass.
 */
#include "core/refine/RefinePass.h"
#include "core/transcribe/TranscribePass.h"

#include "RefineTestSupport.h"
#include "core/foundation/ContextError.h"
#include "core/foundation/Digest.h"
#include "core/foundation/FileSystemError.h"
#include "core/refine/RefineNotices.h"
#include "support/LogCapture.h"
#include "support/ScriptedModelClient.h"
#include "support/ThrownBy.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <mutex>

namespace velmora {
namespace {

using test::ScriptedModelClient;
using test::thrownBy;

const auto now = test::instant("2024-06-01T08:00:00Z");
const ModelChoice claude{ModelProvider::anthropic, "claude-x"};
const ModelChoice local{ModelProvider::local, "qwen"};
const auto raw = test::rawTranscript({{"speaker_1", "uh hello there"}, {"speaker_2", "um good morning"}});
// Two items for the two turns of raw, in the same order, as the cleanup has to return them.
const auto cleaned = test::cleanupAnswer({"Hello there.", "Good morning."});

// The defaults of run(): no chosen recordings, no dry run and the full time budget.
RefinePassOptions inSync() { return {false, std::nullopt, false, RefinePass::timeBudget}; }

ModelError serverError() {
  return ModelError::api(ModelProvider::anthropic, 500, ErrorClass::transient, "api_error", "req_9");
}

// Holds one archive, one state file and one scripted client. clients and settings are read when
// pass() is called, so a test that changes them must do so first.
class RefinePassTest : public testing::Test {
protected:
  // A transcribed recording that started on the given day of May 2024.
  LocalRecording place(const std::string& id, int day) {
    // The day is put behind a fixed "0", so it has to be from 1 to 9: 2 gives 2024-05-02T10:00:00Z
    // and the folder 2024-05-02_1000.
    const auto start = test::instant("2024-05-0" + std::to_string(day) + "T10:00:00Z");
    return test::placeTranscribed(archiveRoot(), id, start, "2024-05-0" + std::to_string(day) + "_1000", raw);
  }
  std::filesystem::path archiveRoot() const { return dir / "archive"; }
  Archive archive() const { return Archive(archiveRoot(), "UTC"); }
  static Trash noTrash() {
    return Trash([](const std::filesystem::path&) {});
  }
  RefinePass pass() {
    RefinePass pass(clients, archive(), noTrash(), settings, StateStore(statePath()));
    // The callback writes into the fixture, so the pass must not outlive it. The lock keeps the
    // list whole if reports come from more than one thread.
    pass.progress = ProgressReporter([this](const PassProgress& report) {
      std::lock_guard lock(mutex);
      reports.push_back(report);
    });
    return pass;
  }
  RefinePassReport run(const RefinePassOptions& options = inSync()) { return pass().run(options, clock); }
  std::filesystem::path statePath() const { return dir / "state.json"; }
  AppState state() const { return StateStore(statePath()).load(); }
  // Scans the archive again on each call and returns a copy, so a test sees what is on disk now.
  // An unknown id throws.
  Manifest manifest(const std::string& id) const { return archive().scan().recordings.at(id).manifest; }
  // Looked up by id, since a summary renames the folder and the path that place() returned may be
  // gone.
  std::filesystem::path folder(const std::string& id) const { return archive().scan().recordings.at(id).dir; }

  test::TempDir dir;
  std::shared_ptr<ScriptedModelClient> anthropic =
      std::make_shared<ScriptedModelClient>(ModelProvider::anthropic);
  // Shares the client with the member above, which must be declared first; tests queue answers and
  // read requests through that member.
  RefinePass::Clients clients{{ModelProvider::anthropic, anthropic}};
  RefinePass::Settings settings{claude, claude, 3, {}, true};
  WallClock clock = WallClock::fixed(now);
  test::LogCapture log;
  std::mutex mutex;
  std::vector<PassProgress> reports;
};

TEST_F(RefinePassTest, CleansThenSummarisesEachDueRecordingAndNamesItsFolder) {
  place("rec-1", 1);
  place("rec-2", 2);
  // The answers are used in the order they are queued: cleanup and summary of rec-1, then both of
  // rec-2, four requests in all. A summary answer is a title, an empty line and the text.
  for (const auto* title : {"First Talk", "Second Talk"}) {
    anthropic->answer(cleaned);
    anthropic->answer(std::string(title) + "\n\nWhat was said.");
  }

  const auto report = run();
  EXPECT_EQ(report.cleaned, 2);
  EXPECT_EQ(report.summarised, 2);
  EXPECT_EQ(report.requests, 4);
  EXPECT_EQ(report.waiting, 0);
  EXPECT_TRUE(report.failures.empty());
  EXPECT_EQ(report.summaryLine(), "Processing: 2 cleaned, 2 summarised, 0 waiting, 0 failed, 4 requests");
  // The stamp of the start stays in front and the title from the summary is added after it.
  EXPECT_EQ(folder("rec-2").filename(), "2024-05-02_1000 Second Talk");
  const auto second = manifest("rec-2");
  // The cleanup notes the hash of the transcript it was made from, which ties it to that text.
  EXPECT_EQ(second.cleanup->transcriptSHA256, Digest::sha256Hex(raw));
  EXPECT_EQ(second.summary->title, "Second Talk");
  EXPECT_TRUE(log.has("rec-1: cleanup with anthropic claude-x"));
  EXPECT_TRUE(log.has("rec-1: summary with anthropic claude-x"));

  const auto requests = anthropic->requests();
  // Request 1 is the summary of rec-1. The raw text says "uh hello there", so the capitalised
  // words can only come from the cleaned one.
  EXPECT_TRUE(requests.at(1).user.find("Hello there.") != std::string::npos)
      << "the summary reads the cleanup";
  ASSERT_FALSE(reports.empty());
  EXPECT_EQ(reports.front(), PassProgress(JobPhase::cleaningUp, std::nullopt, 0, 2));
  EXPECT_EQ(reports.back(), PassProgress(JobPhase::summarising, std::nullopt, 2, 2));
  // While rec-2 is being cleaned, one of the two recordings is done; its short transcript is one
  // part, 1 of 1.
  EXPECT_NE(std::find(reports.begin(), reports.end(),
                      PassProgress(JobPhase::cleaningUp, "rec-2", 1, 2, PassProgress::Part{1, 1})),
            reports.end());

  // Nothing changed since, so both steps are skipped as current.
  EXPECT_EQ(run().actions.at(0),
            (RefineAction{"rec-1", RefineDecision::skip(RefineDecision::SkipReason::current),
                          RefineDecision::skip(RefineDecision::SkipReason::current)}));
}

TEST_F(RefinePassTest, ADryRunOnlyPlans) {
  const auto recording = place("rec-1", 1);
  const auto before = test::readFile(recording.dir / ".manifest.json");
  const auto report = run({true, std::nullopt, true, RefinePass::timeBudget});
  // The plan is in the report and the recording counts as waiting, but no request is made and no
  // progress is reported.
  EXPECT_EQ(report.actions.size(), 1u);
  EXPECT_EQ(report.waiting, 1);
  EXPECT_EQ(report.requests, 0);
  EXPECT_TRUE(reports.empty());
  EXPECT_EQ(test::readFile(recording.dir / ".manifest.json"), before) << "not even the hash is stored";
  EXPECT_TRUE(std::filesystem::exists(statePath())) << "the processing group is written back";
}

TEST_F(RefinePassTest, AUsedBudgetOrAStopLeavesEveryRecordingWaiting) {
  place("rec-1", 1);
  // With a budget of zero the time is used up before the first recording begins.
  auto report = run({false, std::nullopt, false, std::chrono::nanoseconds::zero()});
  EXPECT_EQ(report.waiting, 1);
  EXPECT_TRUE(log.has("time budget used; the remaining recordings wait for the next run"));

  auto stopped = pass();
  // The stop is already requested when the pass starts. No answer is queued in this test, so the
  // empty request list below covers both runs.
  stopped.stop = StopRequest([] { return true; });
  report = stopped.run(inSync(), clock);
  EXPECT_EQ(report.waiting, 1);
  EXPECT_TRUE(anthropic->requests().empty());
  EXPECT_TRUE(log.has("stop requested; the remaining recordings wait for the next run"));
  // The hash was not given by a model: it is stored even though neither run reached a recording.
  EXPECT_TRUE(manifest("rec-1").transcript->transcriptSHA256) << "the upkeep ran before";
}

TEST_F(RefinePassTest, ACancellationEndsThePassAndRecordsNothing) {
  place("rec-1", 1);
  place("rec-2", 2);
  std::stop_source cancel;
  // The stop arrives in the middle of the first request, the one case where work is under way.
  // That request is counted, but its answer must not be kept.
  anthropic->whileGenerating([&](const GenerateRequest&) { cancel.request_stop(); });
  anthropic->answer(cleaned);
  auto cancelled = pass();
  cancelled.cancel = cancel.get_token();
  const auto report = cancelled.run(inSync(), clock);
  EXPECT_TRUE(report.cancelled);
  // The interrupted recording waits as well as the one not reached, and no failure is recorded
  // that would delay it.
  EXPECT_EQ(report.waiting, 2);
  EXPECT_EQ(report.requests, 1);
  EXPECT_TRUE(log.has("rec-1: cancelled; done next run"));
  EXPECT_FALSE(manifest("rec-1").processingError);
  EXPECT_FALSE(manifest("rec-1").cleanup);
}

TEST_F(RefinePassTest, AFailedStepIsRecordedWithItsRetryTimeOrForGood) {
  place("rec-1", 1);
  place("rec-2", 2);
  // One error for each recording: after a failed cleanup the summary is not tried, so the second
  // error reaches rec-2.
  anthropic->fail(serverError());
  anthropic->fail(ModelError::answer(ModelProvider::anthropic, ModelError::AnswerProblem::refused, "req_r"));

  const auto report = run();
  // Binding the reference to a member of the returned manifest keeps that whole temporary alive
  // until the end of the test.
  const auto& transient = manifest("rec-1").processingError;
  ASSERT_TRUE(transient);
  // The record holds what the next run needs to decide: the step, the class of the failure, the
  // attempts so far, the time from which to try again, and the hash of the transcript it applies
  // to.
  EXPECT_EQ(*transient,
            (ProcessingErrorEntry{RefineStep::cleanup, FailureClass::transient, "api_error", 500, 1, now,
                                  now + std::chrono::seconds(900), Digest::sha256Hex(raw)}));
  const auto& rejected = manifest("rec-2").processingError;
  ASSERT_TRUE(rejected);
  EXPECT_EQ(rejected->failureClass, FailureClass::rejected);
  // Without a retry time the failure is final. That is why rec-2 is in failedIDs while rec-1
  // counts as waiting, though both are in failures.
  EXPECT_FALSE(rejected->nextAttemptAt);
  EXPECT_EQ(report.failedIDs, std::vector<std::string>{"rec-2"});
  EXPECT_EQ(report.waiting, 1) << "the transient failure waits, its summary untried";
  EXPECT_EQ(report.requests, 2);
  EXPECT_EQ(report.failures.size(), 2u);
  EXPECT_TRUE(log.has("rec-1: cleanup failed (anthropic, class transient, status 500, code api_error, "
                      "request id req_9)"));
  EXPECT_EQ(report.incomplete(), "2 recording(s) failed cleanup or summary");
}

TEST_F(RefinePassTest, AnUnexpectedErrorIsRecordedAsALocalFileError) {
  place("rec-1", 1);
  // The script has no answer: the client throws an error of no known kind.
  const auto report = run();
  // An error of unknown kind must not end the pass. It is recorded like a file error that may go
  // away, and the log shows "-" for the status and request id it lacks.
  EXPECT_EQ(report.failures, (std::vector<RunFailure>{{"rec-1", "local file error: unexpected error"}}));
  EXPECT_TRUE(
      log.has("rec-1: cleanup failed (anthropic, class transient, status -, code io_error, request id -)"));
  EXPECT_EQ(manifest("rec-1").processingError->code, "io_error");
}

TEST_F(RefinePassTest, AQuotaAnswerPausesTheProviderForEveryLaterStep) {
  place("rec-1", 1);
  place("rec-2", 2);
  anthropic->answer(cleaned);
  // The second request is the summary of rec-1. Its quota error pauses the provider, so rec-2 is
  // not even cleaned.
  anthropic->fail(
      ModelError::api(ModelProvider::anthropic, 400, ErrorClass::quota, "credit_balance", std::nullopt));

  const auto report = run();
  EXPECT_EQ(report.cleaned, 1);
  EXPECT_EQ(report.requests, 2) << "nothing more is sent to a paused provider";
  EXPECT_TRUE(report.failures.empty());
  EXPECT_FALSE(manifest("rec-1").processingError);
  // rec-1 counts as cleaned and as waiting, since its summary is still to be done.
  EXPECT_EQ(report.waiting, 2);
  EXPECT_EQ(report.paused, (std::map<ModelProvider, Pause>{{ModelProvider::anthropic, Pause::quota}}));
  EXPECT_EQ(state().processing.paused, report.paused);
  EXPECT_EQ(report.incomplete(), "paused, the Anthropic balance is used up");

  // Each call uses a new pass, so the memory of the notice must be in state.json for the second
  // one to stay silent.
  const auto notices = pass().notifications(report);
  EXPECT_EQ(notices, std::vector<NotificationKind>{
                         NotificationKind::cleanupStopped(ModelProvider::anthropic, Pause::quota)});
  EXPECT_TRUE(pass().notifications(report).empty()) << "one notice per pause";
}

TEST_F(RefinePassTest, ARetryClearsTheRecordsAndTheQuotaPausesButNotAKeyPause) {
  place("rec-1", 1);
  place("rec-2", 2);
  // Gives both recordings a failure record, so that the retry of rec-1 can be seen to leave rec-2
  // alone.
  anthropic->fail(serverError());
  anthropic->fail(serverError());
  run();
  StateStore(statePath()).update([](AppState& s) {
    s.processing.pause(ModelProvider::anthropic, Pause::quota);
    s.processing.pause(ModelProvider::openai, Pause::key);
  });

  run({true, std::set<std::string>{"rec-1"}, true, RefinePass::timeBudget});
  EXPECT_TRUE(manifest("rec-1").processingError) << "a dry run clears nothing";

  // The budget of zero ends the run after the records are cleared. No new attempt can then put a
  // record back and hide the clearing.
  run({true, std::set<std::string>{"rec-1"}, false, std::chrono::nanoseconds::zero()});
  EXPECT_FALSE(manifest("rec-1").processingError);
  EXPECT_TRUE(manifest("rec-2").processingError);
  EXPECT_TRUE(log.has("rec-1: processing failure record cleared"));
  EXPECT_TRUE(log.has("retry requested; clearing the anthropic quota pause"));
  // A retry lifts the quota pause of anthropic, while the key pause of openai stays.
  EXPECT_EQ(state().processing.paused, (std::map<ModelProvider, Pause>{{ModelProvider::openai, Pause::key}}));
}

TEST_F(RefinePassTest, ALocalServerThatIsNotRunningMakesItsStepsWaitWithoutARecord) {
  place("rec-1", 1);
  place("rec-2", 2);
  const auto server = std::make_shared<ScriptedModelClient>(ModelProvider::local);
  // One error is queued. Its kind, cannotConnect, is what marks the server as not running; a lost
  // connection is treated differently, as the record test below shows.
  server->fail(
      ModelError::network(ModelProvider::local, "connection refused", TransportError::Kind::cannotConnect));
  clients = {{ModelProvider::local, server}};
  settings.cleanup = local;
  settings.summary = local;

  const auto report = run();
  EXPECT_EQ(server->requests().size(), 1u) << "the second recording sends nothing";
  EXPECT_TRUE(report.failures.empty());
  EXPECT_EQ(report.waiting, 2);
  EXPECT_EQ(report.modelServers, (std::map<ModelProvider, bool>{{ModelProvider::local, false}}));
  // Logged once for the server, not once for each recording that waits for it.
  EXPECT_EQ(log.starting("local: the model server is not running; its steps wait").size(), 1u);
  EXPECT_FALSE(manifest("rec-1").processingError);
  EXPECT_EQ(report.summaryLine(),
            "Processing: 0 cleaned, 0 summarised, 2 waiting, 0 failed, 1 requests; local not running");
  // A server that is not running leaves work waiting but does not make the run count as
  // incomplete.
  EXPECT_FALSE(report.incomplete());
}

// The pass owns only the processing group: what another writer stores in
// state.json meanwhile stays, and a file that cannot be read is not written over.
TEST_F(RefinePassTest, TheProcessingGroupIsWrittenBackAndNothingElse) {
  place("rec-1", 1);
  const auto deletedAt = test::instant("2024-05-20T00:00:00Z");
  // Another writer changes state.json after the pass has read it. Writing back the state as it was
  // at the start would lose this entry.
  anthropic->whileGenerating([&](const GenerateRequest&) {
    StateStore(statePath()).update([&](AppState& s) { s.deleted["other"] = deletedAt; });
  });
  anthropic->fail(
      ModelError::api(ModelProvider::anthropic, 401, ErrorClass::key, "authentication_error", std::nullopt));
  run();
  const auto after = state();
  EXPECT_EQ(after.deleted, (std::map<std::string, Timestamp>{{"other", deletedAt}}));
  EXPECT_EQ(after.processing.paused,
            (std::map<ModelProvider, Pause>{{ModelProvider::anthropic, Pause::key}}));

  // The file can be read when the pass starts, not when it ends.
  const auto bytes = test::readFile(statePath());
  int reads = 0;
  RefinePass unwritable(clients, archive(), noTrash(), settings,
                        StateStore(statePath(), clock, [&](const std::filesystem::path& path) {
                          // The first read, at the start, succeeds and the later ones fail. To
                          // keep the other groups the pass must read the file again before it
                          // writes, and when that fails it throws and leaves the bytes as they
                          // were.
                          if (++reads > 1) throw FileSystemError("open", EMFILE);
                          return test::readFile(path);
                        }));
  const auto error = thrownBy<ContextError>([&] { unwritable.run(inSync(), clock); });
  EXPECT_EQ(error.context(), "cannot write state.json");
  EXPECT_EQ(test::readFile(statePath()), bytes);
}

// Planned without the pauses it holds, the pass would ask a paused provider.
TEST_F(RefinePassTest, AStateFileThatCannotBeReadWhenThePassStartsFailsIt) {
  place("rec-1", 1);
  StateStore(statePath()).update([](AppState& s) {
    s.processing.pause(ModelProvider::anthropic, Pause::key);
  });
  const auto bytes = test::readFile(statePath());
  RefinePass unreadable(clients, archive(), noTrash(), settings,
                        StateStore(statePath(), clock, [](const std::filesystem::path&) -> std::string {
                          throw FileSystemError("open", EMFILE);
                        }));
  // The pass fails before it plans anything: no request, no failure record on the recording and an
  // unchanged file.
  const auto error = thrownBy<ContextError>([&] { unreadable.run(inSync(), clock); });
  EXPECT_EQ(error.context(), "cannot read state.json");
  EXPECT_TRUE(anthropic->requests().empty());
  EXPECT_FALSE(manifest("rec-1").processingError);
  EXPECT_EQ(test::readFile(statePath()), bytes);
}

TEST(RefineFailureRecordTest, AttemptsCountOnlyForTheSameStepOfTheSameTranscript) {
  test::TempDir dir;
  auto recording = test::placeTranscribed(dir.path(), "rec-1", now, "2024-06-01_0800", raw);
  // Works on the one recording above, so each call adds to the record of the calls before and
  // their order matters. It returns whether the failure is final and the attempts counted so far.
  const auto record = [&](const RefineError& error, const std::string& sha = "aa") {
    const bool final = RefinePass::recordFailure(recording, RefineStep::cleanup, error, sha, 3, now);
    // The manifest in memory and the one on disk must agree after each failure.
    EXPECT_EQ(Archive::readManifest(recording.dir), recording.manifest);
    return std::pair(final, recording.manifest.processingError->attempts);
  };
  const auto transient = RefineError::model(serverError());
  const auto lost = RefineError::model(
      ModelError::network(ModelProvider::anthropic, "connection reset", TransportError::Kind::connect));
  EXPECT_EQ(record(lost), std::pair(false, 0u)) << "a lost connection costs no attempt";
  EXPECT_EQ(recording.manifest.processingError->nextAttemptAt, now + std::chrono::seconds(900));
  // The limit is 3 attempts. Two transient failures leave a retry; the third makes the failure
  // final and drops the retry time.
  EXPECT_EQ(record(transient), std::pair(false, 1u));
  EXPECT_EQ(record(transient), std::pair(false, 2u));
  EXPECT_EQ(record(transient), std::pair(true, 3u));
  EXPECT_FALSE(recording.manifest.processingError->nextAttemptAt);
  EXPECT_EQ(record(transient, "bb"), std::pair(false, 1u)) << "a new transcript starts again";
  const auto timeout = RefineError::model(
      ModelError::network(ModelProvider::anthropic, "timed out", TransportError::Kind::timeout));
  // Unlike a lost connection, a timeout uses up an attempt: the count for "bb" goes from 1 to 2.
  EXPECT_EQ(record(timeout, "bb"), std::pair(false, 2u));
}

TEST(RefineFailureRecordTest, TheRetryWaitGrowsFourfoldUpToElevenAttempts) {
  // The wait is 900 seconds times 4 for each attempt after the first: the third gives 900 * 16 =
  // 14400, the eleventh 900 * 4^10 = 943718400. Zero attempts wait as long as one, and beyond
  // eleven the wait stays the same, so 200 attempts cannot overflow it.
  const std::pair<std::uint32_t, std::int64_t> cases[] = {
      {0, 900}, {1, 900}, {2, 3600}, {3, 14400}, {4, 57600}, {11, 943718400}, {200, 943718400}};
  for (const auto& [attempts, seconds] : cases)
    EXPECT_EQ(TranscribePass::retryWait(attempts).count(), seconds);
}

} // namespace
} // namespace velmora
