#pragma once

#include "app/capture/CaptureFilter.h"
#include "app/capture/FrameOutput.h"
#include "core/record/VideoFrameSize.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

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

  // What one grab reads: the rectangle of the drawable that is on the
  // screen, and where it lies in the whole picture (the window at its full
  // size, or the display). The X server refuses to read a window's pixels
  // beyond the screen's edge, so a window that reaches past it is read in
  // its visible part and the rest of its picture stays black.
  struct Area {
    // The visible part, in the drawable's coordinates; empty when none.
    std::int16_t x = 0;
    std::int16_t y = 0;
    std::uint16_t width = 0;
    std::uint16_t height = 0;
    // Where the visible part lies in the whole picture, and the picture's size.
    std::uint16_t left = 0;
    std::uint16_t top = 0;
    std::uint16_t pictureWidth = 0;
    std::uint16_t pictureHeight = 0;

    bool whole() const { return left == 0 && top == 0 && width == pictureWidth && height == pictureHeight; }
  };

  // One grab of the picture at `taken`; false once nothing more will come.
  bool grab(Clock::time_point taken);
  // What to grab now; none when the window is gone.
  std::optional<Area> currentArea();
  // The window's part on the screen; none when the window is gone.
  std::optional<Area> visibleWindowArea();
  // The visible part placed in a black picture of the whole size, as
  // packed 32-bit pixels; `pixels` is the visible part (null when none).
  const std::uint8_t* composed(const std::uint8_t* pixels, Area area);
  // The picture in the video's size and pixel format; null when that fails.
  FramePicture scaled(const std::uint8_t* pixels, std::uint16_t width, std::uint16_t height);

  CaptureFilter filter_;
  VideoFrameSize size_;
  FrameOutput output_;
  xcb_connection_t* connection_ = nullptr;
  SwsContext* scaler_ = nullptr;
  // The whole picture of a window partly off the screen.
  std::vector<std::uint8_t> canvas_;
  std::jthread thread_;
};

} // namespace velmora
