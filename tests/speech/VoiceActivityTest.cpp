/*
 * Checks the voice activity detector on synthesised speech, silence and unusable model files, and
 * checks on plain numbers how VoiceActivity::pieces groups stretches for a window. Spans are
 * counted in samples, not seconds.
 */
#include "speech/VoiceActivity.h"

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
  // Between samples 28000 and 40000, that is 1.75 to 2.5 s, around the 2 s of padding.
  EXPECT_GE(speech.front().start, 2 * second - second / 4) << "the silence before is no speech";
  EXPECT_LE(speech.front().start, 2 * second + second / 2);
  EXPECT_LE(speech.back().end, samples.size() - second) << "the silence after is no speech";

  const auto quiet = VoiceActivity::load(test::sileroModel);
  EXPECT_TRUE(quiet->speech(std::vector<float>(5 * second, 0.0f), {}).empty());
}

TEST(VoiceActivityTest, StopsWhenAsked) {
  const auto detector = VoiceActivity::load(test::sileroModel);
  ASSERT_TRUE(detector);
  std::stop_source stop;
  stop.request_stop();
  // The stop is requested before the call. The empty list looks the same as that for silence, so a
  // caller has to ask the token which it was.
  EXPECT_TRUE(detector->speech(std::vector<float>(5 * second, 0.1f), stop.get_token()).empty());
}

TEST(VoiceActivityTest, AMissingOrBrokenModelDoesNotLoadAndTheProcessGoesOn) {
  test::TempDir dir;
  test::writeFile(dir / "broken.onnx", std::string(5000, 'x'));
  EXPECT_FALSE(VoiceActivity::load(dir / "broken.onnx"));
  EXPECT_FALSE(VoiceActivity::load(dir / "missing.onnx"));
}

TEST(VoiceActivityTest, JoinsStretchesIntoPiecesOfAtMostOneWindow) {
  struct Case {
    const char* name;
    std::vector<SampleSpan> speech;
    std::vector<SampleSpan> pieces;
  };
  // The window is 100, measured from the first start to the last end with the gaps included: {0,
  // 60} and {70, 110} hold 100 samples of speech but span 110, so they stay apart. A stretch
  // longer than the window is neither cut nor joined.
  const std::vector<Case> cases{
      {"nothing", {}, {}},
      {"neighbours within the window", {{0, 10}, {20, 30}, {40, 100}}, {{0, 100}}},
      {"the next one would overflow", {{0, 60}, {70, 110}}, {{0, 60}, {70, 110}}},
      {"a long stretch stays whole", {{5, 10}, {20, 300}, {310, 320}}, {{5, 10}, {20, 300}, {310, 320}}},
      {"exactly the window", {{0, 40}, {90, 100}}, {{0, 100}}},
  };
  for (const auto& row : cases) {
    EXPECT_EQ(VoiceActivity::pieces(row.speech, 100), row.pieces) << row.name;
  }
}

} // namespace
} // namespace velmora
