/*
 * Checks the calculations around recording with tables of input and expected output: mixing
 * captured buffers to one channel, metering loudness, mapping host time to media time, fitting
 * video sizes and recognising leftover device names. The tests need no capture hardware and are
 * independent of each other. Floating-point results are mostly compared with a small tolerance,
 * while times and sizes must match exactly because their rounding is part of what is tested.
 */
#include "core/record/AudioLevel.h"
#include "core/record/CaptureDevice.h"
#include "core/record/CapturedAudio.h"
#include "core/record/MediaClock.h"
#include "core/record/VideoFrameSize.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

namespace velmora {
namespace {

using Buffer = CapturedAudio::Buffer;

// `frames` frames of the same value in every channel.
Buffer steady(int channels, std::vector<float> frame, int frames = 3) {
  Buffer buffer{channels, {}};
  // Samples are interleaved, so the frame must hold one value per channel; nothing here checks
  // that it does.
  for (int i = 0; i < frames; ++i) buffer.samples.insert(buffer.samples.end(), frame.begin(), frame.end());
  return buffer;
}

TEST(CapturedAudioTest, MixesEachGroupFrameByFrameThenAddsAndClamps) {
  struct Row {
    std::string name;
    std::vector<Buffer> buffers;
    int microphoneBuffers;
    std::vector<float> mixed;
  };
  // The count splits the buffers: the first ones are the microphone's, the rest form the other
  // group. Each group is averaged, then the two are added, so the first row gives 0.5 + (0.4 +
  // 0.2) / 2 = 0.8. If the count puts both buffers into one group, 0.2 and 0.4 average to 0.3
  // instead of adding to 0.6. A buffer that has run out still counts in the divisor: 0.6 / 2 =
  // 0.3.
  const std::vector<Row> table{
      {"mono microphone and stereo sound",
       {steady(1, {0.5F}), steady(2, {0.4F, 0.2F})},
       1,
       {0.8F, 0.8F, 0.8F}},
      {"loud sums clamp up", {steady(1, {0.9F}), steady(1, {0.9F})}, 1, {1.0F, 1.0F, 1.0F}},
      {"loud sums clamp down", {steady(1, {-0.9F}), steady(1, {-0.9F})}, 1, {-1.0F, -1.0F, -1.0F}},
      {"too many microphone buffers: all are the microphone's",
       {steady(1, {0.2F}), steady(1, {0.4F})},
       5,
       {0.3F, 0.3F, 0.3F}},
      {"no microphone buffers", {steady(1, {0.2F}), steady(1, {0.4F})}, 0, {0.3F, 0.3F, 0.3F}},
      {"a negative count is none", {steady(1, {0.2F}), steady(1, {0.4F})}, -2, {0.3F, 0.3F, 0.3F}},
      {"a group without channels leaves the other alone",
       {Buffer{0, {0.9F, 0.9F}}, steady(2, {0.2F, 0.6F})},
       1,
       {0.4F, 0.4F, 0.4F}},
      {"a shorter buffer adds nothing to later frames but counts",
       {steady(1, {0.6F}, 3), steady(1, {0.6F}, 1)},
       2,
       {0.6F, 0.3F, 0.3F}},
      {"a trailing half frame is ignored", {Buffer{2, {0.2F, 0.4F, 0.9F}}}, 1, {0.3F}},
      {"nothing", {}, 1, {}},
  };
  for (const auto& row : table) {
    const CapturedAudio audio{7, row.buffers};
    // Pointwise also compares the lengths, so a missing or surplus frame fails the row.
    EXPECT_THAT(audio.mixed(row.microphoneBuffers), testing::Pointwise(testing::FloatNear(1e-6F), row.mixed))
        << row.name;
  }
}

TEST(CapturedAudioTest, AStereoBufferIsAveragedPerFrameNotPerSample) {
  // Left and right differ from frame to frame: averaging per sample would mix
  // frame 0's right channel into frame 1.
  const CapturedAudio audio{0, {Buffer{2, {1.0F, 0.0F, 0.0F, -1.0F, 0.5F, 0.5F}}}};
  EXPECT_THAT(audio.mixed(0), testing::ElementsAre(0.5F, -0.5F, 0.5F));
}

TEST(AudioLevelTest, MetersMeanSquareOnADecibelScale) {
  struct Row {
    std::vector<float> samples;
    float level;
  };
  // The mean square of this amplitude is 0.001, or -30 dB, which is the middle of a scale from -60
  // dB to 0 dB. An amplitude of 0.001 gives -60 dB and level 0; quieter and louder input is
  // clamped to 0 and 1.
  const auto root = std::sqrt(0.001F);
  const std::vector<Row> table{
      {{}, 0.0F},
      {{0.0F, 0.0F}, 0.0F},
      {{root, -root}, 0.5F},
      {{1.0F, -1.0F}, 1.0F},
      {{0.001F, -0.001F}, 0.0F},
      {{0.0001F}, 0.0F},
      {{2.0F}, 1.0F},
  };
  for (const auto& row : table)
    EXPECT_NEAR(AudioLevel::meter(row.samples), row.level, 1e-5F) << row.samples.size();
}

TEST(MediaClockTest, MapsHostTimeFromTheStretchOn) {
  MediaClock clock(48'000);
  EXPECT_EQ(clock.mediaNanos(6'000), std::nullopt) << "no stretch yet";
  clock.beginStretch(5'000, 48'000);
  // The 48,000 frames already recorded are one second at this rate, and host time 6,000 lies 1,000
  // ns after the stretch began.
  EXPECT_EQ(clock.mediaNanos(6'000), 1'000'001'000u);
  EXPECT_EQ(clock.mediaNanos(5'000), 1'000'000'000u);
  // Host times before the stretch began have no media time, even though earlier frames were
  // counted.
  EXPECT_EQ(clock.mediaNanos(4'999), std::nullopt);
  clock.pause();
  EXPECT_EQ(clock.mediaNanos(6'000), std::nullopt);

  clock.beginStretch(100, -5);
  EXPECT_EQ(clock.mediaNanos(100), 0u) << "a negative frame count counts as none";
  clock.beginStretch(0, 1);
  // One frame lasts 20,833.33 ns at 48 kHz.
  EXPECT_EQ(clock.mediaNanos(0), 20'833u) << "rounded down";
  clock.beginStretch(0, std::int64_t{1} << 40);
  // Multiplying 2^40 frames by 10^9 gives about 1.1 * 10^21, more than 64 bits hold, so a plain
  // multiply-then-divide would go wrong here.
  EXPECT_EQ(clock.mediaNanos(0), 22'906'492'245'333'333u) << "large counts do not overflow";

  EXPECT_THROW(MediaClock(0), std::invalid_argument);
}

TEST(VideoFrameSizeTest, FitsTheLongerSideAndKeepsSidesEven) {
  struct Row {
    double width;
    double height;
    VideoFrameSize size;
  };
  // Sizes are only scaled down, to at most 1920 on the longer side, and odd results drop to the
  // even number below. For 3024 x 1964 the height becomes 1246.98 and then 1246. No side goes
  // below 2, even for input smaller than a pixel.
  const std::vector<Row> table{
      {1920, 1080, {1920, 1080}},
      {3840, 2160, {1920, 1080}},
      {2560, 1600, {1920, 1200}},
      {801, 601, {800, 600}},
      {3024, 1964, {1920, 1246}},
      {1280, 801, {1280, 800}},
      {1, 1, {2, 2}},
      {0.5, 0.2, {2, 2}},
      {1080, 3840, {540, 1920}},
  };
  for (const auto& row : table)
    EXPECT_EQ(VideoFrameSize::fitting(row.width, row.height), row.size) << row.width << " x " << row.height;
}

TEST(CaptureDeviceTest, NamesAndLeftovers) {
  const auto uid = CaptureDevice::newAggregateUID();
  // The fixed 4 and the [89AB] are the version and variant digits of a random UUID; its letters
  // must be upper case.
  EXPECT_TRUE(std::regex_match(
      uid,
      std::regex("com\\.velmora\\.app\\.recorder\\.[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-"
                 "[0-9A-F]{12}")))
      << uid;
  EXPECT_NE(uid, CaptureDevice::newAggregateUID());

  EXPECT_TRUE(CaptureDevice::isLeftoverUID(uid));
  EXPECT_TRUE(CaptureDevice::isLeftoverUID("com.velmora.app.recorder.anything"));
  // Device identifiers match by prefix and case matters. Tap names below follow the opposite rule:
  // the whole name must match, in either case.
  EXPECT_FALSE(CaptureDevice::isLeftoverUID("COM.VELMORA.APP.RECORDER.anything"));
  EXPECT_FALSE(CaptureDevice::isLeftoverUID("alsa_input.pci-0000_00_1f.3.analog-stereo"));

  EXPECT_TRUE(CaptureDevice::isLeftoverTapName("velmora recording"));
  EXPECT_TRUE(CaptureDevice::isLeftoverTapName("Velmora Recording"));
  EXPECT_FALSE(CaptureDevice::isLeftoverTapName("velmora recording 2"));
}

} // namespace
} // namespace velmora
