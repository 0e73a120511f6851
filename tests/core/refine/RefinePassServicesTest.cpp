// The pass against language-model services on 127.0.0.1, and its set-up
// from the configuration.

#include "core/refine/RefinePass.h"

#include "RefineTestSupport.h"
#include "core/foundation/Digest.h"
#include "core/models/ModelKeyStore.h"
#include "core/models/ModelsTestSupport.h"
#include "core/refine/CountingClient.h"
#include "core/refine/RefineSteps.h"
#include "core/settings/Config.h"
#include "support/LogCapture.h"
#include "support/QuietChange.h"
#include "support/ScriptedModelClient.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

using test::json;

const ModelChoice claude{ModelProvider::anthropic, "claude-x"};
const ModelChoice gpt{ModelProvider::openai, "gpt-x"};
const ModelChoice qwen{ModelProvider::local, "qwen"};
const auto now = test::instant("2024-06-01T08:00:00Z");
const auto raw = test::rawTranscript({{"speaker_1", "uh hello there"}, {"speaker_2", "um good morning"}});

// A missing pass and a pass without clients both give an empty set, so a case that expects no
// clients does not tell the two apart.
std::set<ModelProvider> providersOf(const std::optional<RefinePass>& pass) {
  std::set<ModelProvider> providers;
  if (pass)
    for (const auto& [provider, client] : pass->clients) providers.insert(provider);
  return providers;
}

// Builds passes from a real configuration in a temporary home. What a test stores there, a key or
// a setting, stays for its later calls of pass().
class RefinePassSetupTest : public testing::Test {
protected:
  RefinePassSetupTest() { config.settings.processing.localBase = "http://127.0.0.1:1"; }
  // Saved through the same config that forConfig() reads, so the key has to be stored before
  // pass() is called.
  void storeKey(ModelProvider provider) {
    ModelKeyStore(config).save(APIKey::parse("sk-test-key-0123"), provider);
  }
  // Both models are overwritten on each call, with nullopt too, so no choice leaks from one case
  // into the next.
  std::optional<RefinePass> pass(std::optional<ModelChoice> cleanup, std::optional<ModelChoice> summary) {
    config.settings.processing.cleanupModel = std::move(cleanup);
    config.settings.processing.summaryModel = std::move(summary);
    return RefinePass::forConfig(config, test::loopbackTransport(), "UTC",
                                 Trash([](const std::filesystem::path&) {}));
  }

  test::TempDir dir;
  // Built from dir, so it must stay declared after it: members are initialised in the order of
  // their declaration.
  Config config = Config::defaults(dir / "home", dir / "support");
  test::LogCapture log;
};

TEST_F(RefinePassSetupTest, APassHoldsAClientForEachChosenProviderThatCanBeUsed) {
  storeKey(ModelProvider::anthropic);
  const ModelChoice speechOnly{ModelProvider::elevenlabs, "scribe_v1"};
  struct Case {
    const char* name;
    std::optional<ModelChoice> cleanup;
    std::optional<ModelChoice> summary;
    std::set<ModelProvider> clients;
  };
  // anthropic is the one provider with a stored key. The gpt cases therefore show what a missing
  // key does, and the qwen case that the local server is used without one.
  const std::vector<Case> cases{
      {"only a cleanup", claude, std::nullopt, {ModelProvider::anthropic}},
      {"one provider for both", claude, claude, {ModelProvider::anthropic}},
      {"the keyless provider is dropped", claude, gpt, {ModelProvider::anthropic}},
      {"the local server needs no key", qwen, std::nullopt, {ModelProvider::local}},
      {"a speech provider cannot write", speechOnly, std::nullopt, {}},
      {"every provider keyless", gpt, gpt, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(providersOf(pass(c.cleanup, c.summary)), c.clients);
  }
  // Processing is still turned on at this point, so both messages come from the cases above: one
  // for a choice that leaves no usable model, the other for models whose provider has no key.
  EXPECT_TRUE(log.has("processing skipped: off or no model chosen"));
  EXPECT_TRUE(log.has("processing skipped: no key for the chosen models"));

  const auto onlyCleanup = pass(claude, std::nullopt);
  ASSERT_TRUE(onlyCleanup);
  EXPECT_FALSE(onlyCleanup->settings.summary);
  // claude has its key and was usable a moment ago, so the switch alone accounts for the missing
  // pass.
  config.settings.processing.enabled = false;
  EXPECT_FALSE(pass(claude, claude)) << "processing turned off";
}

TEST_F(RefinePassSetupTest, AnUnreadableKeyDropsOnlyItsProvider) {
  storeKey(ModelProvider::anthropic);
  // Written straight to the file, since the text has a line break in its middle and is not a key.
  // The pass must still come up with anthropic and name the provider it dropped in the log.
  test::writeFile(dir / "support" / "openai.key", "not\na key\n");
  EXPECT_EQ(providersOf(pass(claude, gpt)), std::set<ModelProvider>{ModelProvider::anthropic});
  EXPECT_TRUE(log.contains("openai key unreadable: "));
}

TEST_F(RefinePassSetupTest, AttemptsAreClampedIntoTheirRange) {
  // The setting is a signed 64-bit number and the limit an unsigned 32-bit one. Values outside the
  // range go to its nearest end: -4 becomes 0, and 5,000,000,000 becomes 4,294,967,295, where a
  // plain conversion would wrap to 705,032,704.
  const std::pair<std::int64_t, std::uint32_t> cases[] = {
      {-4, 0}, {0, 0}, {3, 3}, {5'000'000'000, 4'294'967'295}};
  for (const auto& [configured, expected] : cases) {
    config.settings.processing.maxAttempts = configured;
    EXPECT_EQ(RefinePass::Settings::of(config).maxAttempts, expected);
  }
}

TEST(CountingClientTest, CountsEveryGenerationAndPassesItsErrorOn) {
  const auto inner = std::make_shared<test::ScriptedModelClient>(ModelProvider::openai);
  inner->fail(ModelError::answer(ModelProvider::openai, ModelError::AnswerProblem::empty, std::nullopt));
  const CountingClient counting(inner);
  // The inner client fails this request, and it must still be counted: the count is of requests
  // made, not of answers received.
  EXPECT_THROW(counting.generate({"m", "s", "u", 1}), ModelError);
  // A listing is no generation, so the count stays at 1.
  counting.listModels(ModelCapability::text, {});
  EXPECT_EQ(counting.count(), 1);
  EXPECT_EQ(counting.provider(), ModelProvider::openai);
}

// A pass whose clients speak to fake services, with the model clients'
// retry policy and recorded waits.
class RefinePassServiceTest : public testing::Test {
protected:
  RefinePassServiceTest() {
    // A default listing for each test; a test that needs another answer scripts the same path
    // again. The 8000 given for claude-x is the output limit expected later in the body of a
    // request.
    anthropic.script(
        "GET", "/v1/models",
        {json(R"({"data":[{"id":"claude-x","max_tokens":8000},{"id":"other"}],"has_more":false})")});
  }
  // Each call makes a new pass over the same archive and state.json, so what one pass stores, such
  // as a pause, is seen by the next. The one model serves for cleanup and summary alike.
  RefinePass pass(ModelProvider provider, const std::string& base, std::optional<ModelChoice> model) {
    const auto key =
        provider == ModelProvider::local ? std::nullopt : std::optional<std::string>("sk-test-key-0123");
    RefinePass::Clients clients{{provider, test::clientFor(provider, base, waits, key)}};
    return RefinePass(clients, Archive(dir / "archive", "UTC"), trash, {model, model, 3, {}, true},
                      StateStore(dir / "state.json"));
  }
  LocalRecording place() {
    return test::placeTranscribed(dir / "archive", "rec-1", now, "2024-06-01_0800", raw);
  }
  // The pass also asks for the model list with a GET. Counting the POST requests alone leaves the
  // requests that make a model write.
  std::vector<test::FakeModelService::Received> generations() const {
    std::vector<test::FakeModelService::Received> found;
    for (const auto& request : anthropic.requests())
      if (request.method == "POST") found.push_back(request);
    return found;
  }

  test::TempDir dir;
  // What the passes moved to the Trash: the content of each file.
  std::vector<std::string> trashed;
  // The content is read before the file is removed, since afterwards there is nothing left to
  // compare. The callback holds a pointer to the fixture, so it must not outlive it.
  Trash trash{[this](const std::filesystem::path& item) {
    trashed.push_back(test::readFile(item));
    std::filesystem::remove(item);
  }};
  test::FakeModelService anthropic;
  test::RecordedWaits waits;
  // Fixed, so that retry times can be compared exactly.
  WallClock clock = WallClock::fixed(now);
  RefinePassOptions options{false, std::nullopt, false, RefinePass::timeBudget};
  test::LogCapture log;
};

// New audio gives a new transcript and the refinement a new summary: a
// summary.md edited by hand since the last one was written goes to the
// Trash before the new one takes its place; one left as written does not.
TEST_F(RefinePassServiceTest, ASummaryEditedByHandGoesToTheTrashBeforeANewOneIsWritten) {
  // The text goes into the JSON as it stands, so a line break must be given as the two characters
  // \n. The raw strings below do that, and parsing the JSON turns them into real breaks.
  const auto answer = [](const std::string& text) {
    return json(R"({"content":[{"type":"text","text":")" + text + R"("}],"stop_reason":"end_turn"})");
  };
  for (const bool edited : {true, false}) {
    SCOPED_TRACE(edited ? "edited" : "as written");
    // New folders in each round, so that neither a recording nor the memory of a written summary
    // carries over from the edited round to the other.
    const test::TempDir archive;
    const test::TempDir support;
    trashed.clear();
    const auto recording = test::placeTranscribed(archive.path(), "rec-1", now, "2024-06-01_0800", raw);
    // One answer for each of the two runs: with no cleanup model chosen, a run makes just the
    // summary request.
    anthropic.script("POST", "/v1/messages",
                     {answer(R"(Morning Greetings\n\nTwo people say hello.)"),
                      answer(R"(Evening Greetings\n\nTwo people say goodbye.)")});
    RefinePass summaries(
        {{ModelProvider::anthropic, test::clientFor(ModelProvider::anthropic, anthropic.base(), waits,
                                                    std::string("sk-test-key-0123"))}},
        Archive(archive.path(), "UTC"), trash, {std::nullopt, claude, 3, {}, false},
        StateStore(dir / "state.json"));
    // Kept on disk outside the archive. An edit can be told from the pass's own text only against
    // what was noted here when the summary was written.
    summaries.writtenSummaries = WrittenSummaries(support / "summaries");
    summaries.run(options, WallClock::system());
    const auto summary = recording.dir / Manifest::summaryFile;
    // Stops the test if the first run wrote no summary, since the hand edit would then replace
    // nothing and the rest would prove nothing.
    ASSERT_NE(test::readFile(summary).find("Two people say hello."), std::string::npos);
    const auto handEdit = "# Morning Greetings\n\nWhat we agreed, in my words.\n";
    if (edited) {
      test::letChangesSettle();
      test::writeFile(summary, handEdit);
    }

    // The transcription of the new audio, as its pass writes it.
    auto manifest = Archive::readManifest(recording.dir);
    const auto newRaw = test::rawTranscript({{"speaker_1", "good evening"}, {"speaker_2", "goodbye then"}});
    test::writeFile(recording.dir / Manifest::transcriptRawFile, newRaw);
    // The hash has to be that of the new file. It differs from the one the first summary was made
    // from, so the second run finds that summary out of date and writes another.
    manifest.transcript->transcriptSHA256 = Digest::sha256Hex(newRaw);
    Archive::writeManifest(manifest, recording.dir);
    summaries.run(options, WallClock::system());

    EXPECT_NE(test::readFile(summary).find("Two people say goodbye."), std::string::npos);
    // The Trash must get the edited text itself, once; an untouched summary is replaced without a
    // copy there.
    EXPECT_EQ(trashed, edited ? std::vector<std::string>{handEdit} : std::vector<std::string>{});
  }
}

TEST_F(RefinePassServiceTest, AServerErrorIsRetriedOnceThenRecordedWithItsWait) {
  const auto recording = place();
  anthropic.script("POST", "/v1/messages", {json(R"({"type":"error","error":{"type":"api_error"}})", 500)});

  const auto report = pass(ModelProvider::anthropic, anthropic.base(), claude).run(options, clock);
  // Two POST requests are the first try and its one retry. The wait between them is recorded, so
  // the test can check its length of at least five seconds.
  EXPECT_EQ(generations().size(), 2u);
  ASSERT_EQ(waits.waits().size(), 1u);
  EXPECT_GE(waits.waits().at(0), std::chrono::seconds(5));
  EXPECT_TRUE(generations().at(0).body.find(R"("max_tokens":8000)") != std::string::npos)
      << "the model's own output limit";
  EXPECT_EQ(report.requests, 1) << "a retry inside one request is not another request";
  const auto failure = Archive::readManifest(recording.dir).processingError;
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->code, "api_error");
  EXPECT_EQ(failure->status, 500);
  // The retry inside the client costs no attempt of its own: two POST requests, one request in the
  // report, one attempt in the record.
  EXPECT_EQ(failure->attempts, 1u);
  // 900 seconds after the fixed clock, 08:15. Because a retry time exists, the recording counts as
  // waiting.
  EXPECT_EQ(failure->nextAttemptAt, now + std::chrono::seconds(900));
  EXPECT_EQ(report.waiting, 1);
}

// A model that writes on and on: its answer to one cleanup chunk is refused
// as too long, recorded as the recording's failure, and nothing is written.
TEST_F(RefinePassServiceTest, ACleanupAnswerBeyondAnySensibleSizeIsRecordedAndNothingIsWritten) {
  const auto recording = place();
  // Four times the limit, so the answer stays too long if the constant changes. It ends with a
  // normal stop reason, so its size is the ground for refusing it.
  const std::string endless = "@@1 " + std::string(RefineSteps::maxAnswerBytes * 4, 'a');
  anthropic.script(
      "POST", "/v1/messages",
      {json(R"({"content":[{"type":"text","text":")" + endless + R"("}],"stop_reason":"end_turn"})", 200,
            {{"request-id", "req_long"}})});

  const auto report = pass(ModelProvider::anthropic, anthropic.base(), claude).run(options, clock);

  EXPECT_EQ(generations().size(), 1u) << "another answer would be as large";
  const auto failure = Archive::readManifest(recording.dir).processingError;
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->code, "too_long");
  EXPECT_EQ(report.failures.size(), 1u);
  EXPECT_FALSE(std::filesystem::exists(recording.dir / Manifest::cleanedTranscriptFile));
  EXPECT_FALSE(std::filesystem::exists(recording.dir / Manifest::summaryFile));
}

TEST_F(RefinePassServiceTest, AUsedUpBalancePausesTheProviderWithOneNotice) {
  const auto recording = place();
  // The status and the error type are those of any bad request; the message alone speaks of the
  // balance, and the pass must still see a used-up quota.
  anthropic.script("POST", "/v1/messages",
                   {json(R"({"type":"error","error":{"type":"invalid_request_error",)"
                         R"("message":"Your credit balance is too low"}})",
                         400)});
  const auto refine = pass(ModelProvider::anthropic, anthropic.base(), claude);
  const auto report = refine.run(options, clock);
  EXPECT_EQ(generations().size(), 1u);
  EXPECT_EQ(report.paused, (std::map<ModelProvider, Pause>{{ModelProvider::anthropic, Pause::quota}}));
  // A pause belongs to the provider, so the recording gets no failure record and loses no attempt.
  EXPECT_FALSE(Archive::readManifest(recording.dir).processingError);
  // Asking for the notices also notes in the state that they were given, so the next run, which
  // still finds the pause, has none to give.
  EXPECT_EQ(refine.notifications(report).size(), 1u);
  EXPECT_TRUE(refine.notifications(refine.run(options, clock)).empty());
  EXPECT_EQ(generations().size(), 1u) << "the paused provider is asked nothing more";
}

TEST_F(RefinePassServiceTest, AStoppedLocalServerLeavesNoFailureRecord) {
  const auto recording = place();
  // Nothing answers at this address. That is reported as a server that is not running, and the
  // recording waits without a failure.
  const auto report = pass(ModelProvider::local, test::refusingBase(), qwen).run(options, clock);
  EXPECT_FALSE(Archive::readManifest(recording.dir).processingError);
  EXPECT_TRUE(report.failures.empty());
  EXPECT_EQ(report.modelServers, (std::map<ModelProvider, bool>{{ModelProvider::local, false}}));
  EXPECT_EQ(report.waiting, 1);
  EXPECT_TRUE(log.has("local: the model server is not running; its steps wait"));
}

TEST_F(RefinePassServiceTest, AFailedModelListingIsLoggedWithItsStatus) {
  anthropic.script("GET", "/v1/models",
                   {json(R"({"type":"error","error":{"type":"authentication_error"}})", 401)});
  const auto client = test::clientFor(ModelProvider::anthropic, anthropic.base(), waits);
  // The error comes back as a value instead of being thrown, so a caller has to check which of the
  // two it holds before it uses the limits.
  const auto limits = RefinePass::outputLimits(*client);
  ASSERT_TRUE(std::holds_alternative<ModelError>(limits));
  EXPECT_TRUE(log.has(
      "cannot list the anthropic models; output limit unknown (status 401, code authentication_error)"));

  // A key refused while listing pauses the provider before any request.
  place();
  // The listing is still scripted to answer 401. The pause comes from that answer alone, so no
  // POST request may reach the service.
  const auto report = pass(ModelProvider::anthropic, anthropic.base(), claude).run(options, clock);
  EXPECT_EQ(report.paused, (std::map<ModelProvider, Pause>{{ModelProvider::anthropic, Pause::key}}));
  EXPECT_TRUE(generations().empty());
}

} // namespace
} // namespace velmora
