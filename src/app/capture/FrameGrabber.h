#pragma once

#include "app/capture/CaptureFilter.h"
#include "app/capture/FrameOutput.h"
#include "core/record/VideoFrameSize.h"

#include <chrono>
#include <memory>
#include <thread>

extern "C" {
struct xcb_connection_t;
struct SwsContext;
}

namespace velmora {

// Grabs the picked display or window from the X server at the video's frame
// rate on a thread of its own ("velmora.frames"), scales each picture to the
// video's size in planar 4:2:0 and hands it to a FrameOutput.
class FrameGrabber {
public:
  // Connects to the X server of DISPLAY and checks that the window exists
  // and can be grabbed; throws CaptureError (status) otherwise. Grabs
  // nothing until start().
  FrameGrabber(const CaptureFilter& filter, VideoFrameSize size, FrameOutput output);
  // Stops the grab and closes the connection.
  ~FrameGrabber();
  FrameGrabber(const FrameGrabber&) = delete;
  FrameGrabber& operator=(const FrameGrabber&) = delete;

  void start();

private:
  void run(std::stop_token stop);
  using Clock = std::chrono::steady_clock;

  // One grab of the picture at `taken`; false once nothing more will come.
  bool grab(Clock::time_point taken);
  bool windowExists();

  CaptureFilter filter_;
  VideoFrameSize size_;
  FrameOutput output_;
  xcb_connection_t* connection_ = nullptr;
  SwsContext* scaler_ = nullptr;
  std::jthread thread_;
};

} // namespace velmora
