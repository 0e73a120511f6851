/*
 * Runs VoiceActivity with the real Silero model on spoken text, on silence and with a stop already
 * requested, then tries to load unusable models. load gives an empty result when a model cannot be
 * used, and speech returns the spoken stretches as sample ranges.
 */
#include "ondevice/VoiceActivity.h"

#include "SpeechFixtures.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

namespace velmora {
namespace {

constexpr std::size_t second = 16'000;

TEST(VoiceActivityTest, FindsTheSpokenStretchAndNothingInSilence) {
  test::TempDir dir;
  const auto detector = VoiceActivity::load(test::sileroModel);
  ASSERT_TRUE(detector);
  const auto samples = test::speechSamples(dir.path(), "Good morning. The weather is fine today.", 2);
  const auto speech = detector->speech(samples, {});
  ASSERT_FALSE(speech.empty());
  // Speech follows two seconds of silence, at sample 32,000. The detected start may lie between
  // 28,000 and 40,000, since the detector does not hit the boundary exactly.
  EXPECT_GE(speech.front().start, 2 * second - second / 4) << "the silence before is no speech";
  EXPECT_LE(speech.front().start, 2 * second + second / 2);
  // Two seconds of silence follow the words, and the detected end may reach at most one second
  // into them.
  EXPECT_LE(speech.back().end, samples.size() - second) << "the silence after is no speech";

  // A fresh detector, so nothing heard in the first recording can affect this one.
  const auto quiet = VoiceActivity::load(test::sileroModel);
  EXPECT_TRUE(quiet->speech(std::vector<float>(5 * second, 0.0f), {}).empty());
}

TEST(VoiceActivityTest, StopsWhenAsked) {
  const auto detector = VoiceActivity::load(test::sileroModel);
  ASSERT_TRUE(detector);
  std::stop_source stop;
  stop.request_stop();
  // A stop is answered with an empty result, not with an exception.
  EXPECT_TRUE(detector->speech(std::vector<float>(5 * second, 0.1f), stop.get_token()).empty());
}

TEST(VoiceActivityTest, AMissingOrBrokenModelDoesNotLoadAndTheProcessGoesOn) {
  test::TempDir dir;
  test::writeFile(dir / "broken.onnx", std::string(5000, 'x'));
  // That the next load runs at all shows that the process survived this one.
  EXPECT_FALSE(VoiceActivity::load(dir / "broken.onnx"));
  EXPECT_FALSE(VoiceActivity::load(dir / "missing.onnx"));
}

} // namespace
} // namespace velmora
