/*
 * Checks that FrameTask never lets a slow encoder pile up pictures. The encoder is held on its
 * first frame while 59 more are published, and weak pointers then show how many are still in
 * memory. Once it is released, the times it saw must be the first frame and the newest queued
 * ones.
 */
#include "app/capture/FrameTask.h"

#include "MovieChecks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

namespace velmora {
namespace {

// An encoder that takes the first frame and then holds it until released,
// as a slow one does.
class StuckEncoder {
public:
  // Notes the time before blocking, which is what wakes awaitFirst(). The wait gives up the mutex,
  // so the test can still call release().
  void append(const Frame& frame) {
    std::unique_lock lock(mutex_);
    times_.push_back(frame.time.value);
    changed_.notify_all();
    changed_.wait(lock, [this] { return released_; });
  }
  void awaitFirst() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return !times_.empty(); });
  }
  void release() {
    std::lock_guard lock(mutex_);
    released_ = true;
    changed_.notify_all();
  }
  std::vector<std::int64_t> times() {
    std::lock_guard lock(mutex_);
    return times_;
  }

private:
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::int64_t> times_;
  bool released_ = false;
};

TEST(FrameTaskTest, WhileTheEncoderFallsBehindOnlyTheNewestFramesWaitAndTheRestAreLetGo) {
  StuckEncoder encoder;
  std::vector<std::weak_ptr<AVFrame>> pictures;
  constexpr int grabbed = 60;
  {
    FrameTask task([&](Frame frame) { encoder.append(frame); });
    auto feed = task.feed();
    feed.publish(test::frameAt(0, {16, 16}));
    // The first frame must have left the queue before the others come, or it would compete with
    // them for a place.
    encoder.awaitFirst();
    for (int index = 1; index < grabbed; ++index) {
      auto frame = test::frameAt(index, {16, 16});
      pictures.push_back(frame.surface);
      feed.publish(std::move(frame));
    }
    const auto held =
        std::count_if(pictures.begin(), pictures.end(), [](auto& picture) { return !picture.expired(); });
    EXPECT_EQ(held, static_cast<std::ptrdiff_t>(FrameTask::queuedFrames));
    // Without this the task could not finish when the block ends, as its encoder would still be
    // waiting.
    encoder.release();
  }
  // The frame being encoded, then the newest ones in their order.
  std::vector<std::int64_t> expected{0};
  // Were queuedFrames 2, the encoder would see 0, 58 and 59.
  for (auto index = grabbed - static_cast<int>(FrameTask::queuedFrames); index < grabbed; ++index)
    expected.push_back(index);
  EXPECT_EQ(encoder.times(), expected);
}

} // namespace
} // namespace velmora
