#include "app/capture/Frame.h"

#include "core/audio/FFmpegLibraries.h"

namespace velmora {

FramePicture adoptPicture(AVFrame* picture) {
  return FramePicture(picture, [](AVFrame* owned) { ffmpeg().av_frame_free(&owned); });
}

std::int64_t Frame::Time::nanoseconds() const {
  // A time without a valid scale is no instant: it counts as before the origin.
  if (timescale <= 0) return -1;
  // Half away from zero, without overflow on the way.
  return ffmpeg().av_rescale_rnd(value, 1'000'000'000, timescale, AV_ROUND_NEAR_INF);
}

} // namespace velmora
