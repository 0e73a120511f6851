#include "app/capture/AudioCapture.h"

#include "app/capture/CaptureError.h"
#include "app/capture/DefaultDeviceWatcher.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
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

} // namespace
} // namespace velmora
