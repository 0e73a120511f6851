#pragma once

#include "app/capture/Frame.h"
#include "app/capture/FrameStatus.h"
#include "core/jobs/BufferedStream.h"
#include "core/record/CaptureEvent.h"

#include <cstdint>
#include <optional>

namespace velmora {

// Turns what the grab delivers into the frames for the movie and the
// recorder's events. Runs on the grab's thread and does nothing that waits.
class FrameOutput {
public:
  FrameOutput(BufferedStream<Frame>::Feed frames, BufferedStream<CaptureEvent>::Feed events)
      : frames_(std::move(frames)), events_(std::move(events)) {}

  // A complete picture goes to the movie, a vanished source is reported,
  // every other status is ignored. A picture the ended frame stream refuses
  // is let go at once.
  void output(FrameStatus status, Frame frame) const;
  // The grab stopped with an error (with its code when it has one):
  // reported, then the frame stream ends after what is queued.
  void stopped(std::optional<std::int64_t> code) const;

private:
  BufferedStream<Frame>::Feed frames_;
  BufferedStream<CaptureEvent>::Feed events_;
};

} // namespace velmora
