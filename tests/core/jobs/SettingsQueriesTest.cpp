// The coordinator's operations beside the job slot: saving the settings,
// the live balance, the model lists and the diagnostics.
#include "core/jobs/ModelListError.h"
#include "core/jobs/SettingsChangeError.h"
#include "core/jobs/SyncCoordinator.h"

#include "JobSlotSupport.h"
#include "JobsTestSupport.h"
#include "core/foundation/SerdeJSON.h"
#include "core/models/ModelCatalog.h"
#include "core/models/ModelKeyStore.h"
#include "core/settings/SettingsStore.h"
#include "core/settings/StateStore.h"
#include "core/speech/SpeechModelFolder.h"
#include "core/speech/SpeechModelLayout.h"
#include "support/FakeElevenLabs.h"
#include "support/FakeModelService.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <stdexcept>
#include <thread>

namespace velmora {
namespace {

using test::LogCapture;
using test::TempDir;

template <typename Error, typename Body> std::optional<Error> errorOf(Body&& body) {
  try {
    body();
  } catch (const Error& error) {
    return error;
  }
  ADD_FAILURE() << "nothing thrown";
  return std::nullopt;
}

// Counts the models it was asked to load.
class CountingEngine final : public SpeechEngine {
public:
  RawTranscript transcribe(const std::filesystem::path&, const TranscribeRequest&, const ProgressReporter&,
                           std::stop_token) override {
    throw std::logic_error("not used here");
  }
  void prepare(const std::string&, std::stop_token) override { ++prepared; }

  std::atomic<int> prepared = 0;
};

class SettingsQueriesTest : public ::testing::Test {
protected:
  SyncCoordinator& coordinator() {
    if (!coordinator_) coordinator_.emplace(config, deps);
    return *coordinator_;
  }
  // Runs a job in the slot that reports these facts and ends at once.
  void runJobReporting(std::optional<bool> speechModelLoads) {
    JobSlotProbe::perform(
        coordinator(), JobKind::transcription, JobOrigin::user,
        [=](const Config&, const JobDependencies&, JobOrigin, const JobControl&, std::stop_token) {
          auto report =
              JobReport::bare(JobKind::transcription, JobOrigin::user, Outcome::success, std::nullopt);
          report.speechModelLoads = speechModelLoads;
          return report;
        });
  }
  Settings changed(const std::function<void(Settings&)>& change) const {
    auto settings = coordinator_ ? coordinator_->config().settings : config.settings;
    change(settings);
    return settings;
  }
  Settings savedFile() const {
    return *SettingsStore::read(config.paths.settingsFile, SettingsStore::IfMissing::fail);
  }

  TempDir dir;
  Config config = test::jobConfig(dir);
  // Before the transports, whose open connections close first.
  test::FakeModelService local;
  test::FakeElevenLabs elevenLabs{"xi-good-key-0123"};
  JobDependencies deps = test::jobDependencies();
  std::optional<SyncCoordinator> coordinator_;
  LogCapture log;
};

TEST_F(SettingsQueriesTest, AnArchiveInsideAProtectedFolderIsRefusedAndNothingWritten) {
  for (const auto& dataDir :
       {std::string("~/Documents/Velmora"), (config.paths.userHome / "Documents").string()}) {
    SCOPED_TRACE(dataDir);
    const auto error = errorOf<SettingsChangeError>(
        [&] { coordinator().saveSettings(changed([&](Settings& s) { s.dataDir = dataDir; })); });
    EXPECT_EQ(error, SettingsChangeError::protectedLocation("Documents"));
    EXPECT_EQ(error->description(), "The archive folder cannot be inside Documents; choose another folder");
  }
  EXPECT_FALSE(std::filesystem::exists(config.paths.settingsFile));
  EXPECT_EQ(coordinator().config(), config);
}

TEST_F(SettingsQueriesTest, SettingsThatFailTheCheckLeaveTheFileAsItWas) {
  coordinator().saveSettings(changed([](Settings& s) { s.intervalMinutes = 30; }));
  const auto before = test::readFile(config.paths.settingsFile);
  const auto error = errorOf<SettingsChangeError>(
      [&] { coordinator().saveSettings(changed([](Settings& s) { s.intervalMinutes = 0; })); });
  EXPECT_EQ(error, SettingsChangeError::invalid("interval_minutes must be at least 1"));
  EXPECT_EQ(test::readFile(config.paths.settingsFile), before);
  EXPECT_EQ(coordinator().config().intervalMinutes(), 30);
}

TEST_F(SettingsQueriesTest, SavedSettingsBecomeTheConfiguration) {
  ASSERT_FALSE(config.settingsFileFound);
  const auto home = changed([](Settings& s) { s.dataDir = "~"; });
  const auto saved = coordinator().saveSettings(home);
  EXPECT_TRUE(saved.settingsFileFound);
  EXPECT_EQ(saved.paths.archive, config.paths.userHome);
  EXPECT_EQ(saved.settings, home);
  EXPECT_EQ(savedFile(), home);
  EXPECT_EQ(coordinator().config(), saved);
  EXPECT_TRUE(log.has("settings saved"));

  const auto elsewhere = (dir / "elsewhere/archive").string();
  EXPECT_EQ(coordinator().saveSettings(changed([&](Settings& s) { s.dataDir = elsewhere; })).paths.archive,
            elsewhere);
}

TEST_F(SettingsQueriesTest, ASettingsFileThatCannotBeWrittenIsReported) {
  test::writeFile(dir / "blocker", "a file where the folder belongs");
  config.paths.settingsFile = dir / "blocker/settings.json";
  const auto error = errorOf<SettingsChangeError>(
      [&] { coordinator().saveSettings(changed([](Settings& s) { s.intervalMinutes = 9; })); });
  EXPECT_EQ(error, SettingsChangeError::cannotWrite());
  EXPECT_EQ(error->description(), "The settings could not be saved");
  EXPECT_TRUE(log.has("cannot write settings.json"));
  EXPECT_EQ(coordinator().config(), config);
}

TEST_F(SettingsQueriesTest, AnotherEngineResumesTranscriptionAndForgetsTheLoadFailure) {
  for (const auto pause : {Pause::quota, Pause::key}) {
    SCOPED_TRACE(static_cast<int>(pause));
    StateStore(config.paths.state()).update([&](AppState& state) {
      state.transcription.pause(pause, WallClock::system().now());
    });
    runJobReporting(false);
    ASSERT_TRUE(coordinator().speechModelLoadFailed());

    const auto engine = coordinator().config().transcription().engine == ModelProvider::openai
                            ? ModelProvider::elevenlabs
                            : ModelProvider::openai;
    coordinator().saveSettings(changed([&](Settings& s) { s.transcription.engine = engine; }));
    EXPECT_EQ(StateStore(config.paths.state()).load().transcription.paused, std::nullopt);
    EXPECT_FALSE(coordinator().speechModelLoadFailed());
  }
}

TEST_F(SettingsQueriesTest, AnotherLocalModelForgetsTheLoadFailureButKeepsThePause) {
  StateStore(config.paths.state()).update([](AppState& state) {
    state.transcription.pause(Pause::quota, WallClock::system().now());
  });
  runJobReporting(false);
  coordinator().saveSettings(changed([](Settings& s) { s.transcription.localModel = "tiny"; }));
  EXPECT_FALSE(coordinator().speechModelLoadFailed());
  EXPECT_EQ(StateStore(config.paths.state()).load().transcription.paused, Pause::quota);

  // Settings that leave both alone leave the flag alone.
  runJobReporting(false);
  coordinator().saveSettings(changed([](Settings& s) { s.intervalMinutes = 20; }));
  EXPECT_TRUE(coordinator().speechModelLoadFailed());
}

TEST_F(SettingsQueriesTest, TheStoppedLocalServerIsNotedUntilItAnswersOrMoves) {
  const auto stopped = test::FakeModelService().base();
  config.modelAPIBaseOverrides[ModelProvider::local] = stopped;
  const auto error =
      errorOf<ModelListError>([&] { coordinator().models(ModelProvider::local, ModelCapability::text); });
  ASSERT_TRUE(error);
  EXPECT_EQ(error->kind(), ModelListError::Kind::provider);
  EXPECT_EQ(error->pickerText(), "The server is not running");
  EXPECT_EQ(coordinator().modelServersNotRunning(), std::set{ModelProvider::local});
  EXPECT_TRUE(log.contains("cannot list the local models (status -, code "));

  // A listing that works forgets it.
  local.script("GET", "/v1/models", {{200, R"({"data":[{"id":"qwen"}]})"}});
  auto running = coordinator().config();
  running.modelAPIBaseOverrides[ModelProvider::local] = local.base();
  coordinator().update(running);
  EXPECT_EQ(coordinator().models(ModelProvider::local, ModelCapability::text),
            std::vector<ModelInfo>{{"qwen"}});
  EXPECT_EQ(coordinator().modelServersNotRunning(), std::set<ModelProvider>{});

  // So does saving another address for it.
  running.modelAPIBaseOverrides.clear();
  coordinator().update(running);
  EXPECT_THROW(coordinator().models(ModelProvider::local, ModelCapability::text), ModelListError);
  ASSERT_EQ(coordinator().modelServersNotRunning(), std::set{ModelProvider::local});
  coordinator().saveSettings(changed([&](Settings& s) { s.processing.localBase = local.base(); }));
  EXPECT_EQ(coordinator().modelServersNotRunning(), std::set<ModelProvider>{});
}

TEST_F(SettingsQueriesTest, TheSnapshotAddsWhatOnlyTheCoordinatorKnows) {
  const auto now = *Timestamp::fromRfc3339("2025-03-01T09:00:00Z");
  deps.clock = WallClock::fixed(now);
  const auto before = coordinator().snapshot(AppFacts{});
  EXPECT_EQ(before.takenAt, now);
  EXPECT_FALSE(before.speechModelLoadFailed);
  EXPECT_EQ(before.modelServersNotRunning, (std::map<ModelProvider, std::string>{}));

  const auto stopped = test::FakeModelService().base();
  config.modelAPIBaseOverrides[ModelProvider::local] = stopped;
  coordinator().update(config);
  EXPECT_THROW(coordinator().models(ModelProvider::local, ModelCapability::text), ModelListError);
  runJobReporting(false);
  const auto after = coordinator().snapshot(AppFacts{});
  EXPECT_TRUE(after.speechModelLoadFailed);
  EXPECT_EQ(after.modelServersNotRunning,
            (std::map<ModelProvider, std::string>{
                {ModelProvider::local, "127.0.0.1:" + stopped.substr(stopped.rfind(':') + 1)}}));
}

TEST_F(SettingsQueriesTest, AModelListNeedsTheProvidersKey) {
  const auto noKey = errorOf<ModelListError>(
      [&] { coordinator().models(ModelProvider::elevenlabs, ModelCapability::speech); });
  EXPECT_EQ(noKey, ModelListError::noKey(ModelProvider::elevenlabs));
  EXPECT_EQ(noKey->description(), "No ElevenLabs API key is stored");
  EXPECT_EQ(noKey->pickerText(), "Could not load the models");

  test::writeFile(dir / "support/openai.key", "not a key\n");
  const auto unreadable =
      errorOf<ModelListError>([&] { coordinator().models(ModelProvider::openai, ModelCapability::text); });
  EXPECT_EQ(unreadable, ModelListError::keyUnreadable(ModelProvider::openai));
  EXPECT_EQ(unreadable->description(), "The OpenAI key file cannot be read");

  // The key in the environment is enough; the ElevenLabs list asks nobody.
  auto withEnvironmentKey = config;
  withEnvironmentKey.elevenLabsEnvKey = APIKey::parse("xi-environment");
  coordinator().update(withEnvironmentKey);
  EXPECT_EQ(coordinator().models(ModelProvider::elevenlabs, ModelCapability::speech),
            ModelCatalog::elevenLabsSpeech());
}

TEST_F(SettingsQueriesTest, TheLiveBalanceIsReadWithTheKeyOrNotAtAll) {
  config.modelAPIBaseOverrides[ModelProvider::elevenlabs] = elevenLabs.base();
  EXPECT_EQ(coordinator().liveBalance(), std::nullopt);
  EXPECT_TRUE(elevenLabs.requests().empty());

  ModelKeyStore(config).save(APIKey::parse("xi-good-key-0123"), ModelProvider::elevenlabs);
  const auto balance = coordinator().liveBalance();
  ASSERT_TRUE(balance);
  EXPECT_EQ(balance->creditsUsed, 1000u);
  EXPECT_EQ(balance->creditsLimit, 101000u);
  EXPECT_EQ(balance->balance.tier, "creator");

  ModelKeyStore(config).save(APIKey::parse("xi-refused"), ModelProvider::elevenlabs);
  EXPECT_EQ(coordinator().liveBalance(), std::nullopt);
  EXPECT_TRUE(log.contains("cannot read the balance (status 401, code "));
  EXPECT_FALSE(log.contains("xi-refused"));
}

// A refused key shows at the balance read before any transcription meets it.
TEST_F(SettingsQueriesTest, AKeyTheBalanceReadFindsRefusedStaysRefusedUntilAReadOrTheKeyChanges) {
  config.modelAPIBaseOverrides[ModelProvider::elevenlabs] = elevenLabs.base();
  const auto rejected = [&] { return coordinator().snapshot(AppFacts{}).rejectedKeys; };
  const auto readWith = [&](const char* key) {
    ModelKeyStore(config).save(APIKey::parse(key), ModelProvider::elevenlabs);
    return coordinator().liveBalance().has_value();
  };
  const std::set<ModelProvider> elevenLabsRefused{ModelProvider::elevenlabs};
  EXPECT_FALSE(readWith("xi-refused"));
  EXPECT_EQ(rejected(), elevenLabsRefused);
  EXPECT_TRUE(readWith("xi-good-key-0123"));
  EXPECT_EQ(rejected(), std::set<ModelProvider>{});

  EXPECT_FALSE(readWith("xi-refused"));
  EXPECT_EQ(coordinator().removeModelKey(ModelProvider::elevenlabs).problem, std::nullopt);
  EXPECT_EQ(rejected(), std::set<ModelProvider>{});
}

// Saving the settings while a job changes settings.json and state.json: each
// change is made on what the other wrote, so neither is lost.
TEST_F(SettingsQueriesTest, SavingWhileAJobRunsLosesNeitherChange) {
  StateStore(config.paths.state()).update([](AppState& state) {
    state.transcription.pause(Pause::key, WallClock::system().now());
  });
  SettingsStore::write(config.settings, config.paths.settingsFile, config.paths.userHome);
  std::atomic<bool> stop = false;
  std::atomic<int> rounds = 0;
  coordinator();
  auto job = std::async(std::launch::async, [&] {
    return JobSlotProbe::perform(
        coordinator(), JobKind::sync, JobOrigin::background,
        [&](const Config& jobConfig, const JobDependencies&, JobOrigin, const JobControl&, std::stop_token) {
          for (; !stop; ++rounds) {
            const auto name = "speaker " + std::to_string(rounds.load());
            SettingsStore::update(jobConfig.paths.settingsFile, jobConfig.paths.userHome, jobConfig.settings,
                                  [&](Settings& settings) {
                                    settings.transcription.speakerNames["voice-" + name] = name;
                                    return true;
                                  });
            StateStore(jobConfig.paths.state()).update([&](AppState& state) {
              state.transcription.retranscribe.push_back(name);
            });
          }
          return JobReport::bare(JobKind::sync, JobOrigin::background, Outcome::success, std::nullopt);
        });
  });
  const auto waitForRounds = [&](int more) {
    const int until = rounds + more;
    while (rounds < until) std::this_thread::yield();
  };
  waitForRounds(5);
  ASSERT_EQ(coordinator().running(), JobKind::sync);
  coordinator().saveSettings(changed([](Settings& s) { s.transcription.engine = ModelProvider::openai; }));
  // Each save survives the job's next changes of the file.
  for (int minutes = 10; minutes < 40; ++minutes) {
    coordinator().saveSettings(changed([&](Settings& s) { s.intervalMinutes = minutes; }));
    waitForRounds(2);
    EXPECT_EQ(savedFile().intervalMinutes, minutes);
  }
  stop = true;
  ASSERT_EQ(job.get().outcome, Outcome::success);

  const auto file = savedFile();
  EXPECT_EQ(file.transcription.engine, ModelProvider::openai);
  EXPECT_TRUE(file.transcription.speakerNames.contains("voice-speaker " + std::to_string(rounds - 1)));
  const auto state = StateStore(config.paths.state()).load();
  EXPECT_EQ(state.transcription.paused, std::nullopt);
  EXPECT_EQ(state.transcription.retranscribe.size(), static_cast<std::size_t>(rounds.load()));
}

TEST_F(SettingsQueriesTest, DiagnosticsRunBesideAJobWithoutLoadingTheSpeechModel) {
  const std::string modelID(TranscriptionSettings::defaultLocalModel);
  config.settings.transcription.engine = ModelProvider::local;
  const SpeechModelFolder folder(config.paths.models());
  folder.writeList(*SpeechModelLayout::forModel(modelID), {modelID, {{"whisper/model.bin", 2}}});
  test::writeFile(folder.url("whisper/model.bin"), "ok");
  const auto engine = std::make_shared<CountingEngine>();
  deps.localEngine = engine;
  const auto speechLine = [&] {
    for (const auto& check : coordinator().diagnostics(true, LoginItemState::enabled, CapturePermissions{}))
      if (check.kind == DiagnosticCheck::Kind::speechEngine) return check;
    ADD_FAILURE() << "no speech engine line";
    return DiagnosticCheck(DiagnosticCheck::Kind::speechEngine, false, "(missing)");
  };

  coordinator();
  test::GatedJob gate;
  auto job = std::async(std::launch::async, [&] {
    return JobSlotProbe::perform(
        coordinator(), JobKind::sync, JobOrigin::user,
        gate.body(JobReport::bare(JobKind::sync, JobOrigin::user, Outcome::success, std::nullopt)));
  });
  gate.waitUntilStarted();
  EXPECT_EQ(speechLine(), DiagnosticCheck(DiagnosticCheck::Kind::speechEngine, true,
                                          "Not checked whether the speech model loads: a job is running"));
  EXPECT_EQ(engine->prepared, 0);
  gate.release();
  job.get();

  EXPECT_EQ(speechLine(),
            DiagnosticCheck(DiagnosticCheck::Kind::speechEngine, true, "The speech model loads"));
  EXPECT_EQ(engine->prepared, 1);
}

} // namespace
} // namespace velmora
