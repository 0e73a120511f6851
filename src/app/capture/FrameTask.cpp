/*
 * Queues frames for the append callback; the stream is finished before its subscription is
 * dropped.
 */
#include "app/capture/FrameTask.h"

namespace velmora {

FrameTask::FrameTask(Append append)
    : frames_(queuedFrames),
      subscription_(frames_.subscribe([append = std::move(append)](const Frame& frame) { append(frame); })) {}

FrameTask::~FrameTask() {
  frames_.finish();
  subscription_ = {};
}

} // namespace velmora
