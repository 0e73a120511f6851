/*
 * Runs the recogniser from speech/ on a tiny whisper model, written anew for each test, and on
 * test::sileroModel. Synthesised or silent samples go through recognize(), which gives words with
 * times in seconds, a result without words for silence, or nullopt once stopped. The last tests
 * damage one model at a time and expect load() to return nothing.
 */
#include "speech/WhisperRecognizer.h"

#include "SpeechFixtures.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace velmora {
namespace {

class WhisperRecognizerTest : public ::testing::Test {
protected:
  void SetUp() override { test::writeTinyWhisperModel(model); }

  std::unique_ptr<WhisperRecognizer> load() const {
    return WhisperRecognizer::load(model, test::sileroModel);
  }

  // Declared before `model`, which is built from it.
  test::TempDir dir;
  std::filesystem::path model = dir / "ggml-tiny.bin";
};

TEST_F(WhisperRecognizerTest, DecodesSpeechInTheLanguageAskedFor) {
  const auto recognizer = load();
  ASSERT_TRUE(recognizer);
  const auto samples =
      test::speechSamples(dir.path(), "Hello there, this is a short test of the recogniser.", 2);
  const auto recognition = recognizer->recognize(samples, "cs", {});
  ASSERT_TRUE(recognition);
  EXPECT_EQ(recognition->language, "cs");
  const double length = static_cast<double>(samples.size()) / 16'000;
  for (const auto& word : recognition->words) {
    // Two seconds of padding come before the speech; 1.5 allows for a detector that starts a
    // little early.
    EXPECT_GE(word.start, 1.5) << "times count from the start of the audio";
    EXPECT_LE(word.end, length);
  }
}

TEST_F(WhisperRecognizerTest, SilenceGivesNoResult) {
  const auto recognizer = load();
  ASSERT_TRUE(recognizer);
  const auto recognition = recognizer->recognize(std::vector<float>(3 * 16'000, 0.0f), std::nullopt, {});
  // The result must exist even though it is empty: nullopt would mean that the run was stopped.
  ASSERT_TRUE(recognition);
  EXPECT_TRUE(recognition->words.empty());
  EXPECT_EQ(recognition->language, std::nullopt);
}

TEST_F(WhisperRecognizerTest, StopsWithinAMomentWhenAsked) {
  const auto recognizer = load();
  ASSERT_TRUE(recognizer);
  std::string text;
  for (int sentence = 0; sentence < 12; ++sentence) text += "This sentence is said again and again. ";
  const auto samples = test::speechSamples(dir.path(), text, 1);
  std::stop_source stop;
  // Sleeps first so that the stop arrives during recognition, not before it; the twelve sentences
  // keep the recogniser busy until then.
  std::jthread stopper([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    stop.request_stop();
  });
  EXPECT_FALSE(recognizer->recognize(samples, "en", stop.get_token()));
}

TEST_F(WhisperRecognizerTest, ABrokenModelDoesNotLoad) {
  // Kept in memory because each case overwrites the file that load() reads.
  const auto good = test::readFile(model);
  const std::vector<std::pair<const char*, std::string>> cases{
      {"not a model", "not a model"},
      {"truncated", good.substr(0, good.size() / 2)},
      {"empty", ""},
  };
  for (const auto& [name, bytes] : cases) {
    test::writeFile(model, bytes);
    EXPECT_FALSE(load()) << name;
  }
  EXPECT_FALSE(WhisperRecognizer::load(dir / "missing.bin", test::sileroModel));
}

TEST_F(WhisperRecognizerTest, ABrokenVoiceActivityModelDoesNotLoad) {
  test::writeFile(dir / "broken.onnx", "not a model");
  // Paired with the intact whisper model, so only the second file can be the cause.
  EXPECT_FALSE(WhisperRecognizer::load(model, dir / "broken.onnx"));
}

} // namespace
} // namespace velmora
