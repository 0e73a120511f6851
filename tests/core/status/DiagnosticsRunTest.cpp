// A whole diagnostics run over a temporary home with scripted probes: the
// fixed order of the lines, the transcription engine, the on-device speech
// model and the language-model providers.
#include "DiagnosticsTestSupport.h"

#include "core/bucket/BucketKeyStore.h"
#include "core/plaud/PlaudTestSupport.h"
#include "support/FolderTree.h"

#include <gtest/gtest.h>

#include <chrono>
#include <unordered_set>

namespace velmora {
namespace {

using namespace std::chrono_literals;
using Kind = DiagnosticCheck::Kind;
using test::at;
using test::kindsOf;
using test::lineOf;

const Timestamp now = at("2025-06-10T12:00:00Z");
const std::string localModel(TranscriptionSettings::defaultLocalModel);

class DiagnosticsRunTest : public ::testing::Test {
protected:
  DiagnosticsRunTest() {
    // Nothing to probe unless a test asks for it.
    home.config.settings.transcription.enabled = false;
  }

  std::vector<DiagnosticCheck> run(bool busy = false, std::optional<bool> notifications = true) {
    return Diagnostics::run(home.config, now, notifications, LoginItemState::enabled, CapturePermissions{},
                            scripted.probes(), 8199, busy, {});
  }
  std::vector<DiagnosticCheck> transcription(bool busy = false) {
    return Diagnostics::transcriptionChecks(home.config, scripted.probes(), busy);
  }
  std::vector<DiagnosticCheck> models() { return Diagnostics::modelChecks(home.config, scripted.probes()); }

  void saveValidTokens() const {
    home.saveTokens(TokenSet{test::jwtExpiringAt(now + 1h), test::jwtExpiringAt(now + 72h), "bearer",
                             (now - 1h).milliseconds()});
  }
  void useEngine(ModelProvider engine) {
    home.config.settings.transcription.enabled = true;
    home.config.settings.transcription.engine = engine;
  }

  test::StatusHome home;
  test::ScriptedProbes scripted;
};

TEST_F(DiagnosticsRunTest, EveryCheckTakesItsPlaceOnceInTheFixedOrder) {
  home.config.settingsFileFound = true;
  saveValidTokens();
  useEngine(ModelProvider::elevenlabs);
  test::storeModelKey(home.config, ModelProvider::elevenlabs);
  test::storeModelKey(home.config, ModelProvider::anthropic);
  test::storeModelKey(home.config, ModelProvider::openai);
  auto& processing = home.config.settings.processing;
  processing.cleanupModel = ModelChoice{ModelProvider::local, "qwen"};
  processing.summaryModel = ModelChoice{ModelProvider::anthropic, "claude"};
  home.config.settings.storage =
      StorageSettings{true, "https://storage.example.com", "us-east-1", "recordings", "velmora/", false};
  BucketKeyStore(home.config).save(S3Credentials("AKID", "secret"));
  scripted.lists[{ModelProvider::local, ModelCapability::text}] = ModelListProbeResult::loaded({{"qwen"}});
  scripted.lists[{ModelProvider::anthropic, ModelCapability::text}] =
      ModelListProbeResult::loaded({{"claude"}});
  scripted.lists[{ModelProvider::elevenlabs, ModelCapability::speech}] =
      ModelListProbeResult::loaded({{"scribe_v3"}});

  const auto checks = run();

  EXPECT_EQ(kindsOf(checks),
            (std::vector<Kind>{
                Kind::settings,          Kind::session,         Kind::plaudReachable, Kind::archiveWritable,
                Kind::archiveLocation,   Kind::callbackPort,    Kind::elevenLabsKey,  Kind::elevenLabsAPI,
                Kind::elevenLabsBalance, Kind::modelKey,        Kind::modelKey,       Kind::speechToTextModel,
                Kind::modelServer,       Kind::cleanupModel,    Kind::summaryModel,   Kind::storageKey,
                Kind::storageReachable,  Kind::storageWritable, Kind::microphone,     Kind::systemAudio,
                Kind::screenRecording,   Kind::notifications,   Kind::loginItem}));
  std::unordered_set<DiagnosticCheck::ID> ids;
  for (const auto& check : checks) {
    EXPECT_TRUE(ids.insert(check.id()).second) << rawValue(check.kind);
    EXPECT_TRUE(check.ok) << check.message;
    EXPECT_FALSE(check.message.ends_with('.')) << check.message;
  }
  EXPECT_EQ(scripted.calls(), (std::vector<std::string>{
                                  "plaud", "portFree 8199", "elevenLabs", "modelKey anthropic",
                                  "modelKey openai", "modelList elevenlabs speech with key",
                                  "modelList local text", "modelList anthropic text with key", "storage"}));
  EXPECT_EQ(checks.front(), DiagnosticCheck(Kind::settings, true, "The settings are valid"));
  EXPECT_EQ(lineOf(checks, Kind::callbackPort).message, "Port 8199 is free for login");
  EXPECT_EQ(lineOf(checks, Kind::notifications).message, "Notifications are allowed");
}

TEST_F(DiagnosticsRunTest, WithoutATokenFileTheSessionLineStandsAlone) {
  const auto checks = run();
  EXPECT_EQ(checks[0], DiagnosticCheck(Kind::settings, true, "Default settings (no settings file yet)"));
  EXPECT_EQ(checks[1], DiagnosticCheck(Kind::session, true, "Plaud is not connected"));
  EXPECT_EQ(checks[2].kind, Kind::archiveWritable);
  EXPECT_EQ(scripted.calls(), std::vector<std::string>{"portFree 8199"});
}

TEST_F(DiagnosticsRunTest, AnUnreadableTokenFileAsksForANewLoginWithoutAProbe) {
  home.writeSupportFile("tokens.json", "{ not json");
  const auto checks = run();
  EXPECT_EQ(checks[1], DiagnosticCheck(Kind::session, false, "The Plaud login cannot be read; log in again"));
  EXPECT_EQ(checks[2], DiagnosticCheck(Kind::plaudReachable, false, "Not checked: log in again"));
  EXPECT_EQ(test::readFile(home.paths().tokens()), "{ not json");
}

TEST_F(DiagnosticsRunTest, ARefreshRefusedAfterTheLoginExpiresTheSession) {
  saveValidTokens();
  AppState state;
  state.lastRun = RunSummary{now - 10min, now - 5min, {}, {}, exitCode(Outcome::notAuthenticated)};
  home.saveState(state);
  const auto checks = run();
  EXPECT_EQ(checks[1], DiagnosticCheck(Kind::session, false, "Plaud session expired; log in again"));
  EXPECT_EQ(checks[2], DiagnosticCheck(Kind::plaudReachable, false, "Not checked: log in again"));
}

TEST_F(DiagnosticsRunTest, ABrokenStateFileCountsAsDefaultsAndStaysWhereItIs) {
  saveValidTokens();
  useEngine(ModelProvider::openai);
  home.writeSupportFile("state.json", "{ broken");
  const auto before = test::folderTree(home.paths().appSupport);
  const auto checks = run();
  EXPECT_EQ(checks[1], DiagnosticCheck(Kind::session, true, "The Plaud session is valid"));
  EXPECT_EQ(lineOf(checks, Kind::transcription).message,
            "No OpenAI API key; transcription is off until one is entered");
  EXPECT_EQ(test::folderTree(home.paths().appSupport), before);
}

TEST_F(DiagnosticsRunTest, TheSettingsTheArchiveThePortAndTheNotificationsSayWhatToFix) {
  home.config.settings.intervalMinutes = 0;
  home.config.paths.archive = home.paths().userHome / "Documents/Velmora";
  scripted.portFree = false;
  const auto checks = run(false, std::nullopt);
  EXPECT_EQ(lineOf(checks, Kind::settings),
            DiagnosticCheck(Kind::settings, false, "The settings are invalid"));
  EXPECT_EQ(lineOf(checks, Kind::archiveWritable),
            DiagnosticCheck(Kind::archiveWritable, true, "The archive folder is writable"));
  EXPECT_TRUE(std::filesystem::is_directory(home.paths().archive));
  EXPECT_EQ(
      lineOf(checks, Kind::archiveLocation),
      DiagnosticCheck(Kind::archiveLocation, false,
                      "The archive folder is in a protected location; choose another folder in Settings"));
  EXPECT_EQ(lineOf(checks, Kind::callbackPort),
            DiagnosticCheck(Kind::callbackPort, false, "Port 8199 is in use; logging in will fail"));
  EXPECT_EQ(lineOf(checks, Kind::notifications),
            DiagnosticCheck(Kind::notifications, false, "Notifications have not been allowed yet"));
  EXPECT_EQ(lineOf(run(false, false), Kind::notifications),
            DiagnosticCheck(Kind::notifications, false, "Notifications are turned off for velmora"));

  std::filesystem::remove_all(home.paths().archive);
  test::writeFile(home.paths().archive, "a file where the folder belongs");
  EXPECT_EQ(lineOf(run(), Kind::archiveWritable),
            DiagnosticCheck(Kind::archiveWritable, false, "The archive folder is not writable"));
}

TEST_F(DiagnosticsRunTest, TranscriptionTurnedOffIsOneLine) {
  home.config.settings.transcription.engine = ModelProvider::local;
  test::storeModelKey(home.config, ModelProvider::elevenlabs);
  EXPECT_EQ(transcription(),
            (std::vector<DiagnosticCheck>{{Kind::elevenLabsKey, true, "Transcription is turned off"}}));
  EXPECT_EQ(models(), (std::vector<DiagnosticCheck>{}));
  EXPECT_EQ(scripted.calls(), std::vector<std::string>{});
}

TEST_F(DiagnosticsRunTest, TheElevenLabsKeyDecidesWhetherTheServiceIsAsked) {
  useEngine(ModelProvider::elevenlabs);
  EXPECT_EQ(transcription(), (std::vector<DiagnosticCheck>{
                                 {Kind::elevenLabsKey, true,
                                  "No ElevenLabs API key; transcription is off until one is entered"}}));
  test::breakModelKey(home.config, ModelProvider::elevenlabs);
  EXPECT_EQ(transcription(), (std::vector<DiagnosticCheck>{
                                 {Kind::elevenLabsKey, false, "The ElevenLabs key file cannot be read"}}));
  EXPECT_EQ(scripted.calls(), std::vector<std::string>{});

  // A key in the environment is used, and the broken file is not read.
  home.config.elevenLabsEnvKey = APIKey::parse("xi-from-the-environment");
  const auto checks = transcription();
  EXPECT_EQ(checks[0], DiagnosticCheck(Kind::elevenLabsKey, true,
                                       "API key from the ELEVEN_LABS_API_KEY environment variable"));
  EXPECT_EQ(checks[1], DiagnosticCheck(Kind::elevenLabsAPI, true, "ElevenLabs accepts the key"));
  EXPECT_EQ(scripted.calls(), std::vector<std::string>{"elevenLabs"});
}

TEST_F(DiagnosticsRunTest, TheBalanceIsMeasuredAgainstTheWarningLevel) {
  useEngine(ModelProvider::elevenlabs);
  test::storeModelKey(home.config, ModelProvider::elevenlabs);
  home.config.settings.transcription.lowCreditHours = 2.0;
  const auto balanceLine = [&](double hours, bool usageKnown) {
    scripted.elevenLabs = ElevenLabsProbeResult::of(test::ScriptedProbes::balanceOf(hours, usageKnown));
    const auto checks = transcription();
    EXPECT_EQ(checks[0], DiagnosticCheck(Kind::elevenLabsKey, true, "API key stored"));
    return checks.at(2);
  };
  EXPECT_EQ(balanceLine(2.0, true),
            DiagnosticCheck(Kind::elevenLabsBalance, true,
                            "About 2.0 hours of transcription left (warning below 2.0)"));
  EXPECT_FALSE(balanceLine(1.95, true).ok);
  EXPECT_EQ(
      balanceLine(1.26, false),
      DiagnosticCheck(Kind::elevenLabsBalance, false,
                      "About 1.3 hours of transcription left (warning below 2.0); usage data unavailable"));
}

TEST_F(DiagnosticsRunTest, AnElevenLabsRefusalOrSilenceHasNoBalanceButThePause) {
  useEngine(ModelProvider::elevenlabs);
  test::storeModelKey(home.config, ModelProvider::elevenlabs);
  AppState state;
  state.transcription.paused = Pause::quota;
  home.saveState(state);
  scripted.elevenLabs = ElevenLabsProbeResult::keyRejected();
  EXPECT_EQ(transcription(),
            (std::vector<DiagnosticCheck>{{Kind::elevenLabsKey, true, "API key stored"},
                                          {Kind::elevenLabsAPI, false, "ElevenLabs rejected the API key"},
                                          {Kind::transcription, false, "Transcription is paused"}}));
  scripted.elevenLabs = ElevenLabsProbeResult::failed();
  EXPECT_EQ(transcription().at(1),
            DiagnosticCheck(Kind::elevenLabsAPI, false, "ElevenLabs could not be reached"));
}

TEST_F(DiagnosticsRunTest, AnotherHostedEngineIsNamedAndItsKeyProbedWithTheProviders) {
  useEngine(ModelProvider::openai);
  EXPECT_EQ(transcription(),
            (std::vector<DiagnosticCheck>{{Kind::transcription, true,
                                           "No OpenAI API key; transcription is off until one "
                                           "is entered"}}));
  EXPECT_EQ(models(), (std::vector<DiagnosticCheck>{})) << "a missing key is no role to check";

  test::storeModelKey(home.config, ModelProvider::openai);
  scripted.lists[{ModelProvider::openai, ModelCapability::speech}] =
      ModelListProbeResult::loaded({{"gpt-4o"}});
  EXPECT_EQ(transcription(),
            (std::vector<DiagnosticCheck>{{Kind::transcription, true, "Transcription with OpenAI"}}));
  EXPECT_EQ(models(), (std::vector<DiagnosticCheck>{
                          {Kind::modelKey, true, "OpenAI API key accepted", ModelProvider::openai},
                          {Kind::speechToTextModel, false, "Speech-to-text model is not in OpenAI's list"}}));
  EXPECT_EQ(scripted.calls(),
            (std::vector<std::string>{"modelKey openai", "modelList openai speech with key"}));

  test::breakModelKey(home.config, ModelProvider::openai);
  EXPECT_EQ(transcription(), (std::vector<DiagnosticCheck>{
                                 {Kind::transcription, false, "The OpenAI key file cannot be read"}}));
  EXPECT_EQ(models(),
            (std::vector<DiagnosticCheck>{
                {Kind::modelKey, false, "The OpenAI key file cannot be read", ModelProvider::openai},
                {Kind::speechToTextModel, false,
                 "Speech-to-text model not checked: the OpenAI key file cannot be read"}}));

  AppState state;
  state.transcription.paused = Pause::key;
  home.saveState(state);
  EXPECT_EQ(transcription(),
            (std::vector<DiagnosticCheck>{{Kind::transcription, false, "Transcription is paused"}}));
}

TEST_F(DiagnosticsRunTest, TheOnDeviceModelIsLoadedOnlyWhenReadyAndNoJobRuns) {
  useEngine(ModelProvider::local);
  const auto missing = transcription();
  ASSERT_EQ(missing.size(), 1u);
  EXPECT_EQ(missing[0].kind, Kind::speechModel);
  EXPECT_FALSE(missing[0].ok);
  EXPECT_TRUE(missing[0].message.starts_with("Speech model " + localModel + ": ")) << missing[0].message;

  test::makeReadyModel(home.config, localModel);
  const auto busy = transcription(true);
  ASSERT_EQ(busy.size(), 2u);
  EXPECT_TRUE(busy[0].ok) << busy[0].message;
  EXPECT_EQ(busy[1], DiagnosticCheck(Kind::speechEngine, true,
                                     "Not checked whether the speech model loads: a job is running"));
  EXPECT_EQ(scripted.calls(), std::vector<std::string>{});

  EXPECT_EQ(transcription().at(1), DiagnosticCheck(Kind::speechEngine, true, "The speech model loads"));
  scripted.speechLoads = false;
  EXPECT_EQ(transcription().at(1),
            DiagnosticCheck(Kind::speechEngine, false, "The speech model cannot be loaded"));
  EXPECT_EQ(scripted.calls(),
            (std::vector<std::string>{"speechEngine " + localModel, "speechEngine " + localModel}));
}

TEST_F(DiagnosticsRunTest, OneListServesEveryRoleOfTheLocalServer) {
  home.config.settings.processing.cleanupModel = ModelChoice{ModelProvider::local, "qwen"};
  home.config.settings.processing.summaryModel = ModelChoice{ModelProvider::local, "llama"};
  scripted.lists[{ModelProvider::local, ModelCapability::text}] = ModelListProbeResult::loaded({{"qwen"}});
  EXPECT_EQ(models(), (std::vector<DiagnosticCheck>{
                          {Kind::modelServer, true, "The local model server answers (localhost:1234)",
                           ModelProvider::local},
                          {Kind::cleanupModel, true, "Cleanup model is in Local's list"},
                          {Kind::summaryModel, false, "Summary model is not in Local's list"}}));
  EXPECT_EQ(scripted.calls(), std::vector<std::string>{"modelList local text"});
}

TEST_F(DiagnosticsRunTest, TheLocalServerSaysWhyItsListIsMissing) {
  home.config.settings.processing.cleanupModel = ModelChoice{ModelProvider::local, "qwen"};
  home.config.settings.processing.localBase = "http://127.0.0.1:8080/v1/";
  const DiagnosticCheck notChecked{Kind::cleanupModel, false,
                                   "Cleanup model not checked: Local's list could not be loaded"};

  scripted.lists[{ModelProvider::local, ModelCapability::text}] = ModelListProbeResult::notRunning();
  EXPECT_EQ(models(), (std::vector<DiagnosticCheck>{{Kind::modelServer, false,
                                                     "The local model server is not running (127.0.0.1:8080)",
                                                     ModelProvider::local},
                                                    notChecked}));
  scripted.lists[{ModelProvider::local, ModelCapability::text}] = ModelListProbeResult::failed();
  EXPECT_EQ(models(), (std::vector<DiagnosticCheck>{
                          {Kind::modelServer, false,
                           "The local model server answered, but not with its models (127.0.0.1:8080)",
                           ModelProvider::local},
                          notChecked}));
}

TEST_F(DiagnosticsRunTest, AChosenModelWithoutItsProvidersKeyIsNotChecked) {
  auto& processing = home.config.settings.processing;
  processing.cleanupModel = ModelChoice{ModelProvider::anthropic, "claude"};
  EXPECT_EQ(models(),
            (std::vector<DiagnosticCheck>{
                {Kind::cleanupModel, false, "Cleanup model not checked: no Anthropic API key is stored"}}));

  test::breakModelKey(home.config, ModelProvider::anthropic);
  EXPECT_EQ(
      models(),
      (std::vector<DiagnosticCheck>{
          {Kind::modelKey, false, "The Anthropic key file cannot be read", ModelProvider::anthropic},
          {Kind::cleanupModel, false, "Cleanup model not checked: the Anthropic key file cannot be read"}}));

  processing.enabled = false;
  EXPECT_EQ(models().size(), 1u) << "only the key line while processing is off";
  EXPECT_EQ(scripted.calls(), std::vector<std::string>{});
}

TEST_F(DiagnosticsRunTest, EachProviderKeyLineSaysWhatTheProviderAnswered) {
  test::storeModelKey(home.config, ModelProvider::anthropic);
  test::storeModelKey(home.config, ModelProvider::openai);
  test::storeModelKey(home.config, ModelProvider::openrouter);
  scripted.modelKeys = {{ModelProvider::openai, ModelKeyProbeResult::keyRejected},
                        {ModelProvider::openrouter, ModelKeyProbeResult::failed}};
  EXPECT_EQ(models(),
            (std::vector<DiagnosticCheck>{
                {Kind::modelKey, true, "Anthropic API key accepted", ModelProvider::anthropic},
                {Kind::modelKey, false, "OpenAI rejected the API key", ModelProvider::openai},
                {Kind::modelKey, false, "OpenRouter could not be reached", ModelProvider::openrouter}}));
}

} // namespace
} // namespace velmora
