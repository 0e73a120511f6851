/*
 * Checks how a Config is turned into a TranscribePass and how a finished pass is put into words.
 * The fixture tests edit one config, store keys or key files beside it and call forConfig, which
 * yields either a pass with its engine and request settings or nothing plus one log line. One test
 * goes further and runs the pass against a fake service on the loopback transport. The plain tests
 * at the end cover the clamping of the attempt limit and the texts a report derives from its
 * fields.
 */
#include "core/transcribe/TranscribePass.h"

#include "PassFixture.h"
#include "core/http/CurlTransport.h"
#include "core/models/ModelKeyStore.h"

#include "support/FakeOpenAITranscription.h"
#include "support/LoopbackTransport.h"

#include <gtest/gtest.h>

#include <limits>

namespace velmora {
namespace {

using test::ScriptedEngine;

class TranscribePassConfigTest : public test::PassFixture {
protected:
  Config config = archiveConfig();
  std::shared_ptr<ScriptedEngine> local = std::make_shared<ScriptedEngine>();

  void storeKey(ModelProvider provider, const std::string& key) const {
    ModelKeyStore(config.paths.appSupport, std::nullopt).save(APIKey::parse(key), provider);
  }
  // Writes the text as it is, without APIKey::parse, so a test can leave a file that holds no
  // valid key. The file name is the provider's raw value plus .key, for example elevenlabs.key.
  void writeKeyFile(ModelProvider provider, const std::string& text) const {
    test::writeFile(config.paths.appSupport / (std::string(rawValue(provider)) + ".key"), text);
  }
  // With the default null engine, choosing the local provider gives no pass; a test that wants one
  // must hand in an engine.
  std::optional<TranscribePass> build(std::shared_ptr<SpeechEngine> localEngine = nullptr) const {
    return TranscribePass::forConfig(config, test::loopbackTransport(), std::move(localEngine), "UTC");
  }
};

TEST_F(TranscribePassConfigTest, WithoutAnEngineOrKeyThereIsNoPassAndOneLineSaysWhy) {
  struct Case {
    const char* name;
    std::function<void(Config&)> setUp;
    LogLevel level;
    std::string line;
  };
  // The first case lacks a local engine as well, so its line shows that the enabled switch is
  // looked at before the engine. Something absent is logged at debug level, whereas a key file
  // that exists but cannot be parsed is an error and is named in the line.
  const std::vector<Case> cases{
      {"turned off, whatever else is missing",
       [](Config& c) {
         c.settings.transcription.enabled = false;
         c.settings.transcription.engine = ModelProvider::local;
       },
       LogLevel::debug, "transcription skipped: disabled"},
      {"no engine on this machine", [](Config& c) { c.settings.transcription.engine = ModelProvider::local; },
       LogLevel::debug, "transcription skipped: no engine on this computer"},
      {"the environment key is for ElevenLabs alone",
       [](Config& c) {
         c.settings.transcription.engine = ModelProvider::openai;
         c.elevenLabsEnvKey = APIKey::parse("xi-env-key");
       },
       LogLevel::debug, "transcription skipped: no key"},
      {"a key file that holds no key",
       [this](Config&) { writeKeyFile(ModelProvider::elevenlabs, "two words\n"); }, LogLevel::error,
       "transcription skipped: elevenlabs.key: the key contains unexpected characters"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // setUp edits the fixture's own config, so it is put back after each case; otherwise one
    // case's engine or key would carry over into the next. Files are not undone: the key file
    // written by the last case stays on disk.
    const auto saved = config;
    c.setUp(config);
    test::LogCapture caseLog;

    EXPECT_FALSE(build());

    ASSERT_EQ(caseLog.lines().size(), 1u);
    EXPECT_EQ(caseLog.lines()[0].level, c.level);
    EXPECT_EQ(caseLog.lines()[0].message, c.line);
    config = saved;
  }
}

TEST_F(TranscribePassConfigTest, TheEngineOnThisMachineTakesTheLocalModelAndLanguageOnly) {
  auto& settings = config.settings.transcription;
  settings.engine = ModelProvider::local;
  settings.language = "de";
  settings.keyterms = {"Velmora"};

  const auto pass = build(local);

  ASSERT_TRUE(pass);
  EXPECT_EQ(pass->engine, local);
  EXPECT_FALSE(pass->elevenLabs);
  // The keyterms set above must not reach this request, although the same setting is passed on for
  // ElevenLabs.
  EXPECT_EQ(pass->settings.request, (TranscribeRequest{settings.localModel, "de", {}, false}));
  // The request carries the bare model name, while the transcript's model gets the whisper-
  // prefix.
  EXPECT_EQ(pass->settings.transcriptModel, "whisper-" + settings.localModel);
  EXPECT_EQ(pass->archive.root(), archive.root());
  EXPECT_EQ(pass->state.url(), config.paths.state());
}

TEST_F(TranscribePassConfigTest, ElevenLabsWithTheEnvironmentKeyDoesNotReadTheKeyFile) {
  // This text is refused when it is read, as the key file case above shows, so getting a pass at
  // all proves that the environment key was taken instead.
  writeKeyFile(ModelProvider::elevenlabs, "two words\n");
  config.elevenLabsEnvKey = APIKey::parse("xi-env-key");

  const auto pass = build();

  ASSERT_TRUE(pass);
  EXPECT_EQ(pass->engine->hostedProvider(), ModelProvider::elevenlabs);
  EXPECT_TRUE(pass->elevenLabs);
  EXPECT_EQ(pass->settings.request.keyterms, config.transcription().keyterms);
  EXPECT_TRUE(pass->settings.request.useSpeakerLibrary);
}

TEST_F(TranscribePassConfigTest, AnOpenAIStyleProviderTranscribesAtItsBaseWithItsKey) {
  test::FakeOpenAITranscription service;
  config.settings.transcription.engine = ModelProvider::openai;
  config.settings.transcription.model = "whisper-1";
  // The two extra slashes must not show up in the upload path, which is checked below to be
  // exactly /v1/audio/transcriptions.
  config.modelAPIBaseOverrides[ModelProvider::openai] = service.base() + "//";
  storeKey(ModelProvider::openai, service.key());
  put("a", 1);

  const auto pass = build();
  ASSERT_TRUE(pass);
  EXPECT_FALSE(pass->elevenLabs);
  const auto report = pass->run({}, clock);

  EXPECT_EQ(report.transcribed, 1);
  EXPECT_EQ(report.provider, ModelProvider::openai);
  ASSERT_EQ(service.uploads().size(), 1u);
  EXPECT_EQ(service.uploads()[0].path, "/v1/audio/transcriptions");
  EXPECT_EQ(manifest("a").transcript->model, "openai/whisper-1");
}

TEST(TranscribePassSettingsTest, TheAttemptLimitIsClampedToItsStoredRange) {
  // The setting is a signed 64-bit number but is kept in 32 unsigned bits. -3 becomes 0 and
  // 10,000,000,000 becomes 4,294,967,295; a plain cast would wrap them to 4,294,967,293 and
  // 1,410,065,408.
  for (const auto& [given, kept] : std::vector<std::pair<std::int64_t, std::uint32_t>>{
           {-3, 0}, {0, 0}, {3, 3}, {10'000'000'000, std::numeric_limits<std::uint32_t>::max()}}) {
    TranscriptionSettings settings;
    settings.maxAttempts = given;
    EXPECT_EQ(TranscribePass::Settings::of(settings).maxAttempts, kept) << given;
  }
}

TEST(TranscribePassReportTest, SummaryAndIncompletenessSayWhatHeldThePassUp) {
  TranscribePassReport report;
  report.transcribed = 3;
  for (const auto* id : {"a", "b", "c", "d"})
    report.actions.push_back({TranscribeAction::Skip{id, TranscribeAction::SkipReason::upToDate}});
  // A skip for another reason than upToDate is left out of the count, which stays at 4 with five
  // skips.
  report.actions.push_back({TranscribeAction::Skip{"e", TranscribeAction::SkipReason::noAudio}});
  report.failedIDs = {"f"};
  EXPECT_EQ(report.summaryLine(), "Transcription: 3 new, 4 up to date, 0 waiting, 1 failed");
  // The two failure counts have different sources. The summary line and transcription_failed take
  // failedIDs, one here, while incomplete() counts failures, two here.
  report.failures = {{"f", "rejected"}, {"g", "timeout"}};
  EXPECT_EQ(report.incomplete(), "2 recording(s) failed");
  const auto phase = report.phaseSummary();
  EXPECT_EQ(phase.counts,
            (std::map<std::string, std::int64_t>{
                {"transcribed", 3}, {"transcription_failed", 1}, {"transcription_waiting", 0}}));
  EXPECT_EQ(phase.failures, report.failures);
  EXPECT_EQ(phase.incomplete, "2 recording(s) failed");

  // A pause takes precedence in incomplete(), which now names it instead of the two failures. The
  // summary line keeps its counts and appends the pause.
  report.provider = ModelProvider::elevenlabs;
  report.paused = Pause::quota;
  EXPECT_EQ(report.summaryLine(),
            "Transcription: 3 new, 4 up to date, 0 waiting, 1 failed; paused: ElevenLabs balance used up");
  EXPECT_EQ(report.incomplete(), "paused, the ElevenLabs balance is used up");

  EXPECT_EQ(TranscribePassReport().incomplete(), std::nullopt);
}

} // namespace
} // namespace velmora
