#include "app/capture/FrameGrabber.h"

#include "app/capture/CaptureError.h"
#include "app/capture/StoppableSleep.h"
#include "core/record/VideoFormat.h"

#include <xcb/xcb.h>

extern "C" {
#include <libavutil/frame.h>
#include <libswscale/swscale.h>
}

#include <pthread.h>

#include <chrono>
#include <cstdlib>

namespace velmora {

namespace {

constexpr auto frameInterval =
    std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::seconds(1)) /
    VideoFormat::framesPerSecond;

// The bits per pixel the server uses for images of this depth.
int bitsPerPixel(xcb_connection_t* connection, std::uint8_t depth) {
  const xcb_setup_t* setup = xcb_get_setup(connection);
  for (auto formats = xcb_setup_pixmap_formats_iterator(setup); formats.rem > 0; xcb_format_next(&formats))
    if (formats.data->depth == depth) return formats.data->bits_per_pixel;
  return 0;
}

} // namespace

FrameGrabber::FrameGrabber(const CaptureFilter& filter, VideoFrameSize size, FrameOutput output)
    : filter_(filter), size_(size), output_(std::move(output)) {
  connection_ = xcb_connect(nullptr, nullptr);
  if (const int error = xcb_connection_has_error(connection_); error != 0) {
    xcb_disconnect(connection_);
    throw CaptureError::status("xcb_connect", error);
  }
  xcb_generic_error_t* error = nullptr;
  xcb_get_geometry_reply_t* geometry =
      xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, filter_.window), &error);
  const int code = error != nullptr ? error->error_code : 0;
  const int bits = geometry != nullptr ? bitsPerPixel(connection_, geometry->depth) : 0;
  std::free(error);
  std::free(geometry);
  if (code != 0 || bits != 32) {
    xcb_disconnect(connection_);
    throw CaptureError::status("xcb_get_geometry", code != 0 ? code : bits);
  }
}

FrameGrabber::~FrameGrabber() {
  if (thread_.joinable()) {
    thread_.request_stop();
    thread_.join();
  }
  sws_freeContext(scaler_);
  xcb_disconnect(connection_);
}

void FrameGrabber::start() {
  thread_ = std::jthread([this](std::stop_token stop) { run(std::move(stop)); });
  pthread_setname_np(thread_.native_handle(), "velmora.frames");
}

void FrameGrabber::run(std::stop_token stop) {
  while (!stop.stop_requested()) {
    // The interval is the least time between two pictures, however late one came.
    const auto taken = Clock::now();
    if (!grab(taken) || !sleepUntil(stop, taken + frameInterval)) return;
  }
}

bool FrameGrabber::grab(Clock::time_point taken) {
  const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(taken.time_since_epoch());
  const Frame::Time time{nanos.count(), 1'000'000'000};
  const auto area = currentArea();
  if (xcb_connection_has_error(connection_) != 0) {
    output_.stopped(std::nullopt);
    return false;
  }
  if (!area) {
    output_.output(FrameStatus::stopped, {});
    return false;
  }
  xcb_generic_error_t* error = nullptr;
  const auto cookie = xcb_get_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, filter_.window, area->x, area->y,
                                    area->width, area->height, ~0U);
  std::unique_ptr<xcb_get_image_reply_t, decltype(&std::free)> image(
      xcb_get_image_reply(connection_, cookie, &error), &std::free);
  if (error != nullptr) {
    // A window that is not shown cannot be read for now.
    std::free(error);
    output_.output(FrameStatus::idle, {});
    return true;
  }
  if (!image || bitsPerPixel(connection_, image->depth) != 32) {
    output_.output(FrameStatus::blank, {});
    return true;
  }
  if (FramePicture picture = scaled(*image, *area))
    output_.output(FrameStatus::complete, {std::move(picture), time});
  return true;
}

std::optional<FrameGrabber::Area> FrameGrabber::currentArea() {
  if (filter_.kind == CaptureFilter::Kind::display)
    return Area{static_cast<std::int16_t>(filter_.x), static_cast<std::int16_t>(filter_.y),
                static_cast<std::uint16_t>(filter_.width), static_cast<std::uint16_t>(filter_.height)};
  // A window is grabbed whole at its size of the moment, scaled to the video's.
  xcb_generic_error_t* error = nullptr;
  std::unique_ptr<xcb_get_geometry_reply_t, decltype(&std::free)> geometry(
      xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, filter_.window), &error), &std::free);
  std::free(error);
  if (!geometry) return std::nullopt;
  return Area{0, 0, geometry->width, geometry->height};
}

FramePicture FrameGrabber::scaled(const xcb_get_image_reply_t& image, Area area) {
  FramePicture picture = adoptPicture(av_frame_alloc());
  if (!picture) return nullptr;
  picture->format = AV_PIX_FMT_YUV420P;
  picture->width = size_.width;
  picture->height = size_.height;
  picture->color_range = AVCOL_RANGE_MPEG;
  if (av_frame_get_buffer(picture.get(), 0) < 0) return nullptr;
  scaler_ = sws_getCachedContext(scaler_, area.width, area.height, AV_PIX_FMT_BGR0, size_.width, size_.height,
                                 AV_PIX_FMT_YUV420P, SWS_BILINEAR, nullptr, nullptr, nullptr);
  if (scaler_ == nullptr) return nullptr;
  const std::uint8_t* source[] = {xcb_get_image_data(&image)};
  const int sourceStride[] = {area.width * 4};
  sws_scale(scaler_, source, sourceStride, 0, area.height, picture->data, picture->linesize);
  return picture;
}

} // namespace velmora
