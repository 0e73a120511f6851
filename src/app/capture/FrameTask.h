#pragma once

#include "app/capture/Frame.h"
#include "core/jobs/BufferedStream.h"

#include <cstddef>
#include <functional>

namespace velmora {

// Moves the grabbed frames into the movie, one at a time in the order they
// came, on a thread of its own. The queue holds at most `queuedFrames`: when
// the encoder falls behind, the oldest waiting frames are dropped (their
// pictures freed), so memory stays bounded and the movie shows the newest
// pictures at their own times.
class FrameTask {
public:
  using Append = std::function<void(Frame)>;

  // Half a second of pictures at the video's frame rate.
  static constexpr std::size_t queuedFrames = 8;

  explicit FrameTask(Append append);
  // Ends the frame stream and waits for the frames queued by then.
  ~FrameTask();
  FrameTask(const FrameTask&) = delete;
  FrameTask& operator=(const FrameTask&) = delete;

  BufferedStream<Frame>::Feed feed() { return frames_.feed(); }

private:
  BufferedStream<Frame> frames_;
  BufferedStream<Frame>::Subscription subscription_;
};

} // namespace velmora
