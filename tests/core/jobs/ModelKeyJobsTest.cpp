/*
 * Runs the saving and removing of model API keys through a SyncCoordinator, with fake provider
 * services answering over the loopback. A test first prepares the configuration, key files and
 * saved state, then builds the coordinator, calls it and compares the returned report. What the
 * job left behind is read back through newly made stores, and from the log and the requests the
 * fake service received. A configuration changed after the coordinator exists is handed over with
 * update().
 */
#include "core/jobs/ModelKeyJobs.h"
#include "core/jobs/SyncCoordinator.h"

#include "JobsTestSupport.h"
#include "core/models/ModelKeyStore.h"
#include "core/settings/StateStore.h"
#include "support/FakeElevenLabs.h"
#include "support/FakeModelService.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

using test::FakeModelService;
using test::HookedTransport;
using test::LogCapture;
using test::TempDir;

constexpr const char* goodKey = "sk-proj-accepted-0123";

// Derives the outcome from the problem: none means success, any other means failure. Tests compare
// the whole report with this one, not just its problem.
JobReport saveReport(std::optional<JobProblem> problem) {
  return JobReport::bare(JobKind::saveModelKey, JobOrigin::user,
                         problem ? Outcome::failure : Outcome::success, problem);
}

class ModelKeyJobsTest : public testing::Test {
protected:
  // The fake service answers 401 to a request without goodKey, and the code in that body is what
  // the rejection log line quotes. An accepted key gets a 200 with an empty model list, which is
  // enough to pass the check.
  ModelKeyJobsTest() {
    openai.requireCredential(
        "Authorization", std::string("Bearer ") + goodKey,
        {401, R"({"error":{"code":"invalid_api_key","type":"invalid_request_error"}})", {}});
    openai.script("GET", "/v1/models", {{200, R"({"data":[]})", {}}});
    config.modelAPIBaseOverrides[ModelProvider::openai] = openai.base();
  }
  ModelKeyStore keys() const { return ModelKeyStore(config); }
  // Reads only the key file, whereas load() can answer with a key from the environment.
  std::optional<APIKey> storedKey(ModelProvider provider) const { return keys().loadFile(provider); }

  // The order matters: config is initialized from dir, so dir must be declared before it.
  TempDir dir;
  FakeModelService openai;
  Config config = test::jobConfig(dir);
  LogCapture log;
};

TEST_F(ModelKeyJobsTest, AnAcceptedKeyIsStoredTrimmedAndLiftsTheKeyPauses) {
  // With OpenAI as the transcription engine, one saved key concerns both the transcription pause
  // and OpenAI's processing pause.
  config.settings.transcription.engine = ModelProvider::openai;
  StateStore(config.paths.state()).update([](AppState& state) {
    state.transcription.pause(Pause::key, WallClock::system().now());
    state.processing.pause(ModelProvider::openai, Pause::key);
    // Anthropic's pause is the control: saving an OpenAI key must leave it in place.
    state.processing.pause(ModelProvider::anthropic, Pause::key);
    state.processing.markNotified(ModelProvider::openai);
  });
  SyncCoordinator coordinator(config, test::jobDependencies());

  EXPECT_EQ(coordinator.saveModelKey(ModelProvider::openai, std::string("  ") + goodKey + "\n"),
            saveReport(std::nullopt));
  EXPECT_EQ(storedKey(ModelProvider::openai), APIKey::parse(goodKey));
  // The header holds the key without the surrounding spaces and newline, so trimming happens
  // before the check and not just before storing.
  EXPECT_EQ(openai.requests().at(0).header("Authorization"), std::string("Bearer ") + goodKey);
  const auto state = StateStore(config.paths.state()).load();
  EXPECT_EQ(state.transcription.paused, std::nullopt);
  EXPECT_EQ(state.processing.paused,
            (std::map<ModelProvider, Pause>{{ModelProvider::anthropic, Pause::key}}));
  EXPECT_TRUE(state.processing.pauseNotified.empty());
  EXPECT_TRUE(log.has("openai key stored"));
}

TEST_F(ModelKeyJobsTest, AQuotaPauseOutlivesANewKey) {
  config.settings.transcription.engine = ModelProvider::openai;
  StateStore(config.paths.state()).update([](AppState& state) {
    state.transcription.pause(Pause::quota, WallClock::system().now());
    state.processing.pause(ModelProvider::openai, Pause::quota);
  });
  SyncCoordinator coordinator(config, test::jobDependencies());
  EXPECT_EQ(coordinator.saveModelKey(ModelProvider::openai, goodKey), saveReport(std::nullopt));
  const auto state = StateStore(config.paths.state()).load();
  // A pause is lifted by its reason: Pause::key goes when a key is stored, while Pause::quota
  // stays for transcription and processing alike.
  EXPECT_EQ(state.transcription.paused, Pause::quota);
  EXPECT_EQ(state.processing.paused.at(ModelProvider::openai), Pause::quota);
}

TEST_F(ModelKeyJobsTest, ARefusedOrUncheckedKeyIsNotStored) {
  // An earlier key is on file so that the end of the test can show that neither failed save
  // replaced or deleted it.
  keys().save(APIKey::parse("sk-earlier"), ModelProvider::openai);
  SyncCoordinator coordinator(config, test::jobDependencies());

  EXPECT_EQ(coordinator.saveModelKey(ModelProvider::openai, "sk-refused-4567"),
            saveReport(JobProblem::keyRejected(ModelProvider::openai)));
  EXPECT_TRUE(log.has("openai key rejected (code invalid_api_key); not stored"));

  // No service is expected on port 1, so the connection fails and the provider gives no verdict.
  // That must be reported as keyCheckFailed, not keyRejected. The copy keeps the same paths, so
  // storedKey still reads the right file.
  auto unreachable = config;
  unreachable.modelAPIBaseOverrides[ModelProvider::openai] = "http://127.0.0.1:1";
  coordinator.update(unreachable);
  EXPECT_EQ(coordinator.saveModelKey(ModelProvider::openai, "sk-unchecked-89"),
            saveReport(JobProblem::keyCheckFailed()));
  EXPECT_TRUE(log.has("cannot check the openai key; not stored"));

  EXPECT_EQ(storedKey(ModelProvider::openai), APIKey::parse("sk-earlier"));
  // Neither key may reach the log. Searching for just the start of each also catches a shortened
  // key.
  for (const auto& message : log.messages()) {
    EXPECT_EQ(message.find("sk-refused"), std::string::npos) << message;
    EXPECT_EQ(message.find("sk-unchecked"), std::string::npos) << message;
  }
}

TEST_F(ModelKeyJobsTest, KeysThatCannotBeCheckedEndBeforeAnyRequest) {
  SyncCoordinator coordinator(config, test::jobDependencies());
  // The first text is empty once trimmed; the second has a space inside, which trimming can't
  // remove. Both are refused before a request is made.
  EXPECT_EQ(coordinator.saveModelKey(ModelProvider::openai, " \n"), saveReport(JobProblem::invalidKey()));
  EXPECT_EQ(coordinator.saveModelKey(ModelProvider::openai, "sk two"), saveReport(JobProblem::invalidKey()));
  // The local provider takes no key, so saving one ends as failed and leaves no file.
  EXPECT_EQ(coordinator.saveModelKey(ModelProvider::local, "sk-local"), saveReport(JobProblem::failed()));
  EXPECT_TRUE(openai.requests().empty());
  EXPECT_FALSE(std::filesystem::exists(config.paths.appSupport / "local.key"));
}

TEST_F(ModelKeyJobsTest, AnElevenLabsKeyIsStoredWhileTheEnvironmentOneIsInForce) {
  test::FakeElevenLabs elevenLabs("xi-new-key-0123");
  config.modelAPIBaseOverrides[ModelProvider::elevenlabs] = elevenLabs.base();
  config.elevenLabsEnvKey = APIKey::parse("xi-environment");
  SyncCoordinator coordinator(config, test::jobDependencies());

  // The check must use the key being saved: the service would turn down the environment's key, and
  // it does turn down "xi-wrong" below.
  EXPECT_EQ(coordinator.saveModelKey(ModelProvider::elevenlabs, "xi-new-key-0123"), saveReport(std::nullopt));
  EXPECT_EQ(storedKey(ModelProvider::elevenlabs), APIKey::parse("xi-new-key-0123"));
  // Storing the file doesn't change which key is in force: load() still prefers the environment's.
  EXPECT_EQ(keys().load(ModelProvider::elevenlabs)->source, KeySource::environment);
  EXPECT_EQ(coordinator.saveModelKey(ModelProvider::elevenlabs, "xi-wrong"),
            saveReport(JobProblem::keyRejected(ModelProvider::elevenlabs)));
}

TEST_F(ModelKeyJobsTest, RemovingAKeyReportsWhetherAFileWent) {
  SyncCoordinator coordinator(config, test::jobDependencies());
  const auto removed =
      JobReport::bare(JobKind::removeModelKey, JobOrigin::user, Outcome::success, std::nullopt);
  // Removing a key that isn't there is a success with the same report; only the log tells whether
  // a file was deleted.
  EXPECT_EQ(coordinator.removeModelKey(ModelProvider::anthropic), removed);
  EXPECT_TRUE(log.has("anthropic key removed: false"));
  keys().save(APIKey::parse("sk-ant"), ModelProvider::anthropic);
  EXPECT_EQ(coordinator.removeModelKey(ModelProvider::anthropic), removed);
  EXPECT_TRUE(log.has("anthropic key removed: true"));
  EXPECT_EQ(storedKey(ModelProvider::anthropic), std::nullopt);

  // A folder with something inside takes the key file's place, which makes the deletion fail
  // without relying on file permissions.
  std::filesystem::create_directories(config.paths.appSupport / "openai.key" / "inside");
  EXPECT_EQ(
      coordinator.removeModelKey(ModelProvider::openai),
      JobReport::bare(JobKind::removeModelKey, JobOrigin::user, Outcome::failure, JobProblem::failed()));
  EXPECT_TRUE(log.has("cannot delete the openai key file"));
}

// A key that was checked and stored is in force: a cancel that comes after
// the check must not report the job as cancelled.
TEST_F(ModelKeyJobsTest, ACancelAfterTheCheckPassedStillReportsTheStoredKey) {
  // The hook has to exist before the coordinator does, so it reaches it through this pointer,
  // which must be set before a job starts.
  SyncCoordinator* running = nullptr;
  auto deps = test::jobDependencies();
  deps.models = std::make_shared<HookedTransport>(deps.models, nullptr, [&] { running->cancel(); });
  SyncCoordinator coordinator(config, deps);
  running = &coordinator;

  EXPECT_EQ(coordinator.saveModelKey(ModelProvider::openai, goodKey), saveReport(std::nullopt));
  EXPECT_EQ(storedKey(ModelProvider::openai), APIKey::parse(goodKey));
}

TEST_F(ModelKeyJobsTest, ACancelDuringTheCheckStoresNothing) {
  SyncCoordinator* running = nullptr;
  auto deps = test::jobDependencies();
  // Here the hook runs before the request is passed on, so the cancelled check never reaches the
  // service; in the test above it runs after the answer.
  deps.models = std::make_shared<HookedTransport>(
      deps.models, [&] { running->cancel(); }, nullptr);
  SyncCoordinator coordinator(config, deps);
  running = &coordinator;

  EXPECT_EQ(coordinator.saveModelKey(ModelProvider::openai, goodKey), saveReport(JobProblem::cancelled()));
  EXPECT_EQ(storedKey(ModelProvider::openai), std::nullopt);
  EXPECT_TRUE(openai.requests().empty());
}

TEST_F(ModelKeyJobsTest, ClientsForKeyChecksAndModelLists) {
  const auto deps = test::jobDependencies();
  const auto key = APIKey::parse("sk-x");
  // Without a key these providers get no client, so callers must expect nullptr. Given a key, each
  // provider in the list gets a client.
  EXPECT_EQ(ModelKeyJobs::providerClient(ModelProvider::anthropic, config, std::nullopt, deps), nullptr);
  EXPECT_EQ(ModelKeyJobs::providerClient(ModelProvider::elevenlabs, config, std::nullopt, deps), nullptr);
  for (const auto provider : allModelProviders) {
    const auto client = ModelKeyJobs::providerClient(provider, config, key, deps);
    ASSERT_NE(client, nullptr);
    EXPECT_EQ(client->provider(), provider);
  }
  // The local provider works without a key, and its speech models are listed although this test
  // sets up no service for it.
  const auto local = ModelKeyJobs::providerClient(ModelProvider::local, config, std::nullopt, deps);
  ASSERT_NE(local, nullptr);
  EXPECT_FALSE(local->listModels(ModelCapability::speech).empty());
}

} // namespace
} // namespace velmora
