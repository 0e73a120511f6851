#pragma once

#include "app/capture/Frame.h"
#include "core/jobs/BufferedStream.h"

namespace velmora {

class MovieWriter;

// Moves the grabbed frames into the movie writer, one at a time in the
// order they came, on a thread of its own.
class FrameTask {
public:
  explicit FrameTask(MovieWriter& movie);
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
