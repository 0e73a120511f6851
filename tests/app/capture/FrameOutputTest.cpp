/*
 * Checks how FrameOutput sorts what a capture source delivers into two streams, one of frames and
 * one of events. Complete pictures go to the frames, a vanished source or a stop becomes an event,
 * and the other statuses pass nothing on. Each case reads the streams back through Collected,
 * whose all() needs the stream to have ended first.
 */
#include "app/capture/FrameOutput.h"

#include "MovieChecks.h"

#include <gtest/gtest.h>

#include <limits>
#include <mutex>
#include <vector>

namespace velmora {
namespace {

// With no limit on the queue no frame is dropped for lack of room, so the counts below are exact.
constexpr auto unbounded = std::numeric_limits<std::size_t>::max();

// Collects what a stream delivers until it ends.
template <typename T> class Collected {
public:
  explicit Collected(const BufferedStream<T>& stream)
      : subscription_(stream.subscribe([this](const T& value) {
          std::lock_guard lock(mutex_);
          values_.push_back(value);
        })) {}

  // Waits until the stream has ended and everything was delivered.
  std::vector<T> all() {
    subscription_ = {};
    return values_;
  }

private:
  std::mutex mutex_;
  std::vector<T> values_;
  // Declared last so that the mutex and the values exist before the first callback can run, and so
  // that it is destroyed before them.
  typename BufferedStream<T>::Subscription subscription_;
};

TEST(FrameOutput, PassesCompletePicturesAndReportsAVanishedSource) {
  struct Case {
    FrameStatus status;
    std::size_t frames;
    std::vector<CaptureEvent> events;
  };
  const std::vector<Case> cases{
      {FrameStatus::complete, 1, {}},
      {FrameStatus::stopped, 0, {CaptureEvent::of(CaptureEvent::Kind::sourceGone)}},
      {FrameStatus::idle, 0, {}},
      {FrameStatus::blank, 0, {}},
      {FrameStatus::suspended, 0, {}},
      {FrameStatus::started, 0, {}},
  };
  for (const auto& c : cases) {
    BufferedStream<Frame> frames(unbounded);
    BufferedStream<CaptureEvent> events(unbounded);
    Collected<Frame> delivered(frames);
    Collected<CaptureEvent> reported(events);
    const FrameOutput output(frames.feed(), events.feed());

    output.output(c.status, test::frameAt(1'000));
    frames.finish();
    events.finish();
    EXPECT_EQ(delivered.all().size(), c.frames) << static_cast<int>(c.status);
    EXPECT_EQ(reported.all(), c.events) << static_cast<int>(c.status);
  }
}

TEST(FrameOutput, AStopIsReportedWithItsCodeOrNoneAndEndsTheFrames) {
  for (const std::optional<std::int64_t> code :
       {std::optional<std::int64_t>(-3815), std::optional<std::int64_t>()}) {
    BufferedStream<Frame> frames(unbounded);
    BufferedStream<CaptureEvent> events(unbounded);
    Collected<Frame> delivered(frames);
    const FrameOutput output(frames.feed(), events.feed());

    output.output(FrameStatus::complete, test::frameAt(1'000));
    output.stopped(code);
    auto late = test::frameAt(2'000);
    // A weak pointer watches the picture without keeping it alive. The frame itself is moved into
    // output(), so the test holds no reference either.
    const std::weak_ptr<AVFrame> latePicture = late.surface;
    output.output(FrameStatus::complete, std::move(late));

    EXPECT_TRUE(latePicture.expired()) << "a frame the ended stream refuses is let go at once";
    EXPECT_EQ(delivered.all().size(), 1U) << "the stream ended after the frame queued before the stop";
    // Subscribing this late still works, because the stream buffers the event until someone reads
    // it.
    Collected<CaptureEvent> reported(events);
    events.finish();
    EXPECT_EQ(reported.all(), std::vector{CaptureEvent::streamStopped(code)});
  }
}

} // namespace
} // namespace velmora
