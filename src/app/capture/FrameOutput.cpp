/*
 * Sorts grab results into two streams: pictures for the movie, events for the recorder.
 */
#include "app/capture/FrameOutput.h"

namespace velmora {

void FrameOutput::output(FrameStatus status, Frame frame) const {
  switch (status) {
  case FrameStatus::complete:
    frames_.publish(std::move(frame));
    return;
  case FrameStatus::stopped:
    events_.publish(CaptureEvent::of(CaptureEvent::Kind::sourceGone));
    return;
  case FrameStatus::idle:
  case FrameStatus::blank:
  case FrameStatus::suspended:
  case FrameStatus::started:
    return;
  }
}

void FrameOutput::stopped(std::optional<std::int64_t> code) const {
  // The event goes out first, so the failure is already published when the frame stream ends.
  events_.publish(CaptureEvent::streamStopped(code));
  frames_.finish();
}

} // namespace velmora
