#include "app/capture/AudioCapture.h"

#include "app/capture/CaptureError.h"
#include "app/capture/DefaultDeviceWatcher.h"

#include "support/AudioTools.h"
#include "support/TempDir.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <thread>

namespace velmora {
namespace {

using namespace std::chrono_literals;

// Against the test services' sound server: "fakemic" is the default source,
// "speaker" the default sink.
TEST(AudioCaptureTest, DeliversTheMicrophoneFollowedByTheComputersSoundAtTheMicrophonesRate) {
  AudioCapture capture;
  EXPECT_EQ(capture.sampleRate(), 44'100.0);
  EXPECT_EQ(capture.microphoneBuffers(), 1);
  const auto began = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(3s);
  capture.stop();
  const auto wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();

  std::size_t frames = 0;
  std::uint64_t lastHostTime = 0;
  while (const auto chunk = capture.chunks()->pop()) {
    ASSERT_EQ(chunk->buffers.size(), 2U);
    EXPECT_EQ(chunk->buffers[0].channels, 2);
    EXPECT_EQ(chunk->buffers[1].channels, 2);
    EXPECT_EQ(chunk->buffers[0].samples.size(), chunk->buffers[1].samples.size());
    EXPECT_GE(chunk->hostTime, lastHostTime);
    lastHostTime = chunk->hostTime;
    frames += chunk->buffers[0].samples.size() / 2;
  }
  const double seconds = static_cast<double>(frames) / capture.sampleRate();
  // The test server's null sinks render ahead in blocks of up to two
  // seconds: a new stream's first data can come that late.
  EXPECT_GT(seconds, wall - 2.5) << frames;
  EXPECT_LE(seconds, wall + 0.1) << frames;
}

// Frames of the chunks' buffer `index` in which any channel sounds.
double soundingSeconds(const std::vector<CapturedAudio>& chunks, std::size_t index, double rate) {
  std::size_t frames = 0;
  for (const auto& chunk : chunks) {
    const auto& buffer = chunk.buffers.at(index);
    for (std::size_t frame = 0; frame + 1 < buffer.samples.size(); frame += 2)
      if (std::abs(buffer.samples[frame]) > 0.01F || std::abs(buffer.samples[frame + 1]) > 0.01F) ++frames;
  }
  return static_cast<double>(frames) / rate;
}

TEST(AudioCaptureTest, TheMicrophoneAndTheComputersSoundArriveWholeAndApart) {
  test::TempDir folder;
  const auto tone = folder / "tone.wav";
  test::runTool("sox",
                {"-n", "-r", "44100", "-c", "2", tone.string(), "synth", "2", "sine", "440", "vol", "0.5"});
  std::vector<CapturedAudio> chunks;
  {
    AudioCapture capture;
    // The first data of a new stream can come late (see above).
    std::this_thread::sleep_for(2500ms);
    test::runTool("paplay", {"--device=speaker", tone.string()});
    std::this_thread::sleep_for(500ms);
    test::runTool("paplay", {"--device=micfeed", tone.string()});
    std::this_thread::sleep_for(500ms);
    capture.stop();
    while (auto chunk = capture.chunks()->pop()) chunks.push_back(std::move(*chunk));
  }
  EXPECT_NEAR(soundingSeconds(chunks, 0, 44'100), 2.0, 0.25);
  EXPECT_NEAR(soundingSeconds(chunks, 1, 44'100), 2.0, 0.25);
}

} // namespace
} // namespace velmora
