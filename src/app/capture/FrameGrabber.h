#pragma once

#include "app/capture/CaptureFilter.h"
#include "app/capture/FrameOutput.h"
#include "core/record/VideoFrameSize.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <thread>

extern "C" {
struct xcb_connection_t;
struct xcb_get_image_reply_t;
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

  // A rectangle of the grabbed window.
  struct Area {
    std::int16_t x = 0;
    std::int16_t y = 0;
    std::uint16_t width = 0;
    std::uint16_t height = 0;
  };

  // One grab of the picture at `taken`; false once nothing more will come.
  bool grab(Clock::time_point taken);
  // What to grab now; none when the window is gone.
  std::optional<Area> currentArea();
  // The image in the video's size and pixel format; null when that fails.
  FramePicture scaled(const xcb_get_image_reply_t& image, Area area);

  CaptureFilter filter_;
  VideoFrameSize size_;
  FrameOutput output_;
  xcb_connection_t* connection_ = nullptr;
  SwsContext* scaler_ = nullptr;
  std::jthread thread_;
};

} // namespace velmora
