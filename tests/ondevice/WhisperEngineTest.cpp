/*
 * Takes WhisperEngine through its failures with small made-up models, and through a real
 * transcription when the environment names a folder of models. SetUp writes a tiny Whisper model
 * that loads and a short spoken recording; the tests place models with writeReadyModel, spoil one
 * input and look at the error. Together they fix an order: an incomplete model is reported before
 * unreadable audio, and unreadable audio before a model that cannot be loaded.
 */
#include "ondevice/WhisperEngine.h"

#include "SpeechFixtures.h"
#include "core/foundation/CancellationError.h"
#include "core/speech/SpeechError.h"
#include "support/FolderTree.h"
#include "support/LogCapture.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

namespace velmora {
namespace {

using Kind = SpeechError::Kind;

// Runs `call` and returns the SpeechError it threw.
template <typename Call> SpeechError speechError(Call call) {
  // Exceptions of other types pass through and fail the test, and so does a call that returns
  // normally, by way of the runtime_error below.
  try {
    call();
  } catch (const SpeechError& error) {
    return error;
  }
  throw std::runtime_error("no SpeechError");
}

class WhisperEngineTest : public ::testing::Test {
protected:
  void SetUp() override {
    test::writeTinyWhisperModel(dir / "tiny.bin");
    // Kept as bytes because ModelFiles takes contents, not paths.
    tinyModel = test::readFile(dir / "tiny.bin");
    test::writeSpeech(audio, "One small step for a test.");
  }

  RawTranscript transcribe(TranscribeRequest request, std::stop_token stop = {}) {
    // Counts the progress reports, so that a test can show there were none.
    const ProgressReporter progress([&](const PassProgress&) { ++reports; });
    return engine.transcribe(audio, request, progress, stop);
  }

  test::TempDir dir;
  std::filesystem::path models = dir / "models";
  std::filesystem::path audio = dir / "speech.wav";
  std::string tinyModel;
  // Built before the models folder has any content. The tests fill and replace the folder
  // afterwards, so the engine has to look at it on each call.
  WhisperEngine engine{SpeechModelFolder(models)};
  int reports = 0;
};

TEST_F(WhisperEngineTest, AModelThatIsNotCompleteIsUnavailableBeforeTheAudioIsRead) {
  test::writeReadyModel(models, "tiny", {.recognizer = tinyModel});
  // The list still holds the size of the original text, 17 bytes, while this one has 7. That
  // mismatch is what makes "tiny" incomplete.
  test::writeFile(models / SpeechModelLayout::embeddingModel(), "shorter");
  // The recording does not exist either; getting "unavailable" and not an audio error proves that
  // the model is checked first.
  const auto missingAudio = dir / "missing.wav";
  for (const auto* id : {"tiny", "base", "no-family", ""}) {
    const auto error =
        speechError([&] { engine.transcribe(missingAudio, {.model = id}, ProgressReporter::none()); });
    EXPECT_EQ(error.kind(), Kind::unavailable) << id;
    EXPECT_EQ(error.description(), "the speech model is not downloaded");
    EXPECT_EQ(speechError([&] { engine.prepare(id); }).kind(), Kind::unavailable) << id;
  }
}

TEST_F(WhisperEngineTest, UndecodableAudioIsRejected) {
  test::writeReadyModel(models, "tiny", {.recognizer = tinyModel});
  test::writeFile(audio, "no audio in here");
  // The model's files are complete, so the call gets past the check for availability. Its speaker
  // models are plain text that cannot load, yet the audio is what gets reported.
  const auto error = speechError([&] { transcribe({.model = "tiny"}); });
  ASSERT_EQ(error.kind(), Kind::failed);
  EXPECT_EQ(error.failure(), (SpeechFailure{ErrorClass::rejected, "audio_unreadable", std::nullopt,
                                            std::nullopt, "the audio cannot be decoded"}));
}

TEST_F(WhisperEngineTest, AModelThatFailsToLoadCannotBeLoaded) {
  struct Case {
    const char* name;
    test::ModelFiles files;
  };
  // Each row makes one more model valid, so the failure moves on to the next. The last row gives
  // no speaker models, which leaves the default text "not an onnx model" in their place.
  const std::vector<Case> cases{
      {"recogniser", {.recognizer = "not a whisper model"}},
      {"voice activity", {.recognizer = tinyModel, .voiceActivity = "not an onnx model"}},
      {"diarizer", {.recognizer = tinyModel}},
  };
  for (const auto& row : cases) {
    // Clears what the previous row left, so that its files cannot complete or spoil this one.
    std::filesystem::remove_all(models);
    test::writeReadyModel(models, "tiny", row.files);
    // Taken after the models are placed and before the engine runs, so any difference later is a
    // file the engine left.
    const auto before = test::folderTree(dir.path());
    const auto error = speechError([&] { transcribe({.model = "tiny", .language = "en"}); });
    EXPECT_EQ(error.kind(), Kind::cannotLoad) << row.name;
    EXPECT_EQ(error.description(), "the speech model cannot be loaded");
    EXPECT_EQ(speechError([&] { engine.prepare("tiny"); }).kind(), Kind::cannotLoad) << row.name;
    EXPECT_EQ(test::folderTree(dir.path()), before) << row.name << ": nothing is left behind";
  }
  EXPECT_EQ(reports, 0) << "the engine reports no progress";
}

TEST_F(WhisperEngineTest, CancellationIsNeverASpeechError) {
  test::writeReadyModel(models, "tiny", {.recognizer = tinyModel});
  std::stop_source before;
  before.request_stop();
  // The speaker models here cannot load, as in the "diarizer" row above, but the stop takes
  // precedence over that error.
  EXPECT_THROW(transcribe({.model = "tiny"}, before.get_token()), CancellationError);

  std::string text;
  // Twelve sentences make a recording long enough for the engine to be still at work when the stop
  // arrives after half a second.
  for (int sentence = 0; sentence < 12; ++sentence) text += "This sentence is said again and again. ";
  test::writeSpeech(audio, text);
  // Declared before the thread that uses it: the jthread is destroyed first and joins then, so the
  // thread cannot touch a stop source that is gone.
  std::stop_source during;
  std::jthread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    during.request_stop();
  });
  EXPECT_THROW(transcribe({.model = "tiny"}, during.get_token()), CancellationError);
}

// The real models cannot be made here: VELMORA_SPEECH_MODELS names a models
// folder that holds one, downloaded by the application, and
// VELMORA_SPEECH_MODEL its id ("tiny" when unset).
TEST_F(WhisperEngineTest, TranscribesSpeechWithRealModels) {
  const char* folder = std::getenv("VELMORA_SPEECH_MODELS");
  if (!folder) GTEST_SKIP() << "VELMORA_SPEECH_MODELS does not name a folder with downloaded speech models";
  const char* id = std::getenv("VELMORA_SPEECH_MODEL");
  const std::string modelID = id ? id : "tiny";
  WhisperEngine real{SpeechModelFolder(folder)};
  // Has to exist before the engine runs, or the log line checked below would be missed.
  test::LogCapture log;
  test::writeSpeech(audio, "Good morning. The weather is fine today, and we will walk to the park.");
  real.prepare(modelID);
  const auto transcript =
      real.transcribe(audio, {.model = modelID, .language = "en"}, ProgressReporter::none());
  // Nothing was sent to a service, so there is no request id.
  EXPECT_EQ(transcript.requestID, std::nullopt);
  const auto parsed = transcript.parse();
  // One distinctive word is enough, since the exact wording may differ from model to model.
  EXPECT_NE(parsed.text.find("weather"), std::string::npos) << transcript.body;
  // The request says "en", while the parsed transcript carries the three-letter code.
  EXPECT_EQ(parsed.languageCode, "eng");
  EXPECT_TRUE(log.contains("transcribed on this computer: model " + modelID));
  // The same engine has to give an identical body the second time, which would fail if state were
  // left over from the first run or if the result depended on the timing of threads.
  EXPECT_EQ(real.transcribe(audio, {.model = modelID, .language = "en"}, ProgressReporter::none()).body,
            transcript.body)
      << "again after inference on several threads";
}

} // namespace
} // namespace velmora
