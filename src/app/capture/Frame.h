#pragma once

#include <cstdint>
#include <memory>

extern "C" {
struct AVFrame;
}

namespace velmora {

// A picture shared, never copied, on its way from the grab to the encoder;
// it is freed when its last holder lets it go (the movie writer, after
// appending or dropping it).
using FramePicture = std::shared_ptr<AVFrame>;

// Takes ownership of a picture made with av_frame_alloc().
FramePicture adoptPicture(AVFrame* picture);

// One complete screen picture, handed from the screen recorder to the movie
// writer.
struct Frame {
  // An instant as a value in units of 1 / `timescale` seconds.
  struct Time {
    std::int64_t value = 0;
    std::int32_t timescale = 1'000'000'000;

    // The instant in nanoseconds, rounded half away from zero; negative
    // before the clock's origin.
    std::int64_t nanoseconds() const;
  };

  // Planar 4:2:0 Y'CbCr (video range) at the video's size.
  FramePicture surface;
  // When the picture was taken, on the host clock: CLOCK_MONOTONIC
  // (std::chrono::steady_clock), the clock the audio's stretch times use.
  Time time;
};

} // namespace velmora
