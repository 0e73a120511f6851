/*
 * Polls an X server for pictures on a thread of its own. Each round of run() asks currentArea()
 * what is visible, reads those pixels, has composed() fill up a partly visible window, converts
 * the result with scaled() and passes it to output_. Once start() has run, the connection, the
 * scaler and the canvas are used by that thread without a lock, so the destructor joins it before
 * freeing them.
 */
#include "app/capture/FrameGrabber.h"

#include "app/capture/CaptureError.h"
#include "app/capture/StoppableSleep.h"
#include "core/record/VideoFormat.h"

#include <xcb/xcb.h>

#include "core/audio/FFmpegLibraries.h"

#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>

namespace velmora {

namespace {

// One second is turned into clock ticks before the division; dividing whole seconds by a rate
// above 1 would give 0.
constexpr auto frameInterval =
    std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::seconds(1)) /
    VideoFormat::framesPerSecond;

// The bits per pixel the server uses for images of this depth.
int bitsPerPixel(xcb_connection_t* connection, std::uint8_t depth) {
  // Depth counts the meaningful bits, not the storage: pixels of depth 24 commonly take 32 bits.
  const xcb_setup_t* setup = xcb_get_setup(connection);
  for (auto formats = xcb_setup_pixmap_formats_iterator(setup); formats.rem > 0; xcb_format_next(&formats))
    if (formats.data->depth == depth) return formats.data->bits_per_pixel;
  // An unlisted depth gives 0, which fails the callers' test for 32.
  return 0;
}

// XCB allocates replies with malloc, so they must go back through free, not delete.
template <typename Reply> using Owned = std::unique_ptr<Reply, decltype(&std::free)>;

// The answer to a request, none after an error (which is let go).
template <typename Reply, typename Cookie>
Owned<Reply> replyTo(xcb_connection_t* connection, Cookie cookie,
                     Reply* (*read)(xcb_connection_t*, Cookie, xcb_generic_error_t**)) {
  xcb_generic_error_t* error = nullptr;
  // Reading blocks until the answer is there; sending happened earlier, so several requests can
  // share one round trip.
  Owned<Reply> reply(read(connection, cookie, &error), &std::free);
  std::free(error);
  return reply;
}

} // namespace

FrameGrabber::FrameGrabber(const CaptureFilter& filter, VideoFrameSize size, FrameOutput output)
    : filter_(filter), size_(size), output_(std::move(output)) {
  // XCB returns a connection object even on failure, and it must still be disconnected.
  connection_ = xcb_connect(nullptr, nullptr);
  if (const int error = xcb_connection_has_error(connection_); error != 0) {
    xcb_disconnect(connection_);
    throw CaptureError::status("xcb_connect", error);
  }
  xcb_generic_error_t* error = nullptr;
  xcb_get_geometry_reply_t* geometry =
      xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, filter_.window), &error);
  // The code is copied out because the error is freed before it is used.
  const int code = error != nullptr ? error->error_code : 0;
  const int bits = geometry != nullptr ? bitsPerPixel(connection_, geometry->depth) : 0;
  std::free(error);
  std::free(geometry);
  // The later steps count four bytes per pixel, so any other size is refused here. The exception
  // carries the X error code or, without one, the bits found, such as 16. A throwing constructor
  // skips the destructor, hence the disconnect.
  if (code != 0 || bits != 32) {
    xcb_disconnect(connection_);
    throw CaptureError::status("xcb_get_geometry", code != 0 ? code : bits);
  }
}

FrameGrabber::~FrameGrabber() {
  // The jthread member would stop by itself only after this body, when the scaler and connection
  // it uses were already freed. Without start() there is nothing to join.
  if (thread_.joinable()) {
    thread_.request_stop();
    thread_.join();
  }
  ffmpeg().sws_freeContext(scaler_);
  xcb_disconnect(connection_);
}

void FrameGrabber::start() {
  thread_ = std::jthread([this](std::stop_token stop) { run(std::move(stop)); });
  // Linux allows thread names of at most 15 characters; this one has 14.
  pthread_setname_np(thread_.native_handle(), "velmora.frames");
}

void FrameGrabber::run(std::stop_token stop) {
  while (!stop.stop_requested()) {
    // The interval is the least time between two pictures, however late one came.
    const auto taken = Clock::now();
    // The wait is counted from the start of the grab, so the time a grab takes is not added to the
    // interval.
    if (!grab(taken) || !sleepUntil(stop, taken + frameInterval)) return;
  }
}

bool FrameGrabber::grab(Clock::time_point taken) {
  const auto nanos = std::chrono::duration_cast<std::chrono::nanoseconds>(taken.time_since_epoch());
  const Frame::Time time{nanos.count(), 1'000'000'000};
  const auto area = currentArea();
  // Tested before the area, because a lost connection also leaves a window without an area and
  // would otherwise be reported as a vanished source.
  if (xcb_connection_has_error(connection_) != 0) {
    output_.stopped(std::nullopt);
    return false;
  }
  if (!area) {
    output_.output(FrameStatus::stopped, {});
    return false;
  }
  if (area->pictureWidth == 0 || area->pictureHeight == 0) {
    output_.output(FrameStatus::blank, {});
    return true;
  }
  // Declared out here because `pixels` points into this reply and is read until scaled() is done.
  Owned<xcb_get_image_reply_t> image(nullptr, &std::free);
  const std::uint8_t* pixels = nullptr;
  if (area->width > 0 && area->height > 0) {
    xcb_generic_error_t* error = nullptr;
    const auto cookie = xcb_get_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, filter_.window, area->x,
                                      area->y, area->width, area->height, ~0U);
    image.reset(xcb_get_image_reply(connection_, cookie, &error));
    if (error != nullptr) {
      // A window that is not shown cannot be read for now.
      std::free(error);
      output_.output(FrameStatus::idle, {});
      return true;
    }
    // A missing image without an error comes from a broken connection; the next grab's connection
    // test then ends the loop.
    if (!image || bitsPerPixel(connection_, image->depth) != 32) {
      output_.output(FrameStatus::blank, {});
      return true;
    }
    pixels = xcb_get_image_data(image.get());
  }
  // A window wholly off the screen is a black picture: the video keeps its time.
  if (!area->whole()) pixels = composed(pixels, *area);
  // `pixels` is not null here: it stays null only for an empty visible part, which is not whole()
  // and so went through composed(). A picture that cannot be made is skipped and the grab goes on.
  if (FramePicture picture = scaled(pixels, area->pictureWidth, area->pictureHeight))
    output_.output(FrameStatus::complete, {std::move(picture), time});
  return true;
}

std::optional<FrameGrabber::Area> FrameGrabber::currentArea() {
  if (filter_.kind == CaptureFilter::Kind::display) {
    const auto width = static_cast<std::uint16_t>(filter_.width);
    const auto height = static_cast<std::uint16_t>(filter_.height);
    return Area{static_cast<std::int16_t>(filter_.x),
                static_cast<std::int16_t>(filter_.y),
                width,
                height,
                0,
                0,
                width,
                height};
  }
  return visibleWindowArea();
}

// A window is grabbed at its size of the moment, scaled to the video's.
std::optional<FrameGrabber::Area> FrameGrabber::visibleWindowArea() {
  const auto geometry =
      replyTo(connection_, xcb_get_geometry(connection_, filter_.window), xcb_get_geometry_reply);
  // No geometry is taken to mean that the window is gone, which ends the grab.
  if (!geometry) return std::nullopt;
  // Both asked before either answer is awaited.
  const auto placing = xcb_translate_coordinates(connection_, filter_.window, geometry->root, 0, 0);
  const auto measuring = xcb_get_geometry(connection_, geometry->root);
  const auto placed = replyTo(connection_, placing, xcb_translate_coordinates_reply);
  const auto screen = replyTo(connection_, measuring, xcb_get_geometry_reply);
  if (!placed || !screen) return std::nullopt;

  Area area;
  area.pictureWidth = geometry->width;
  area.pictureHeight = geometry->height;
  // The window is clipped to the screen in its own coordinates. For an 800x600 window at (-100,
  // 500) on a 1920x1080 screen, left is 100, top 0, right min(800, 2020) = 800 and bottom min(600,
  // 580) = 580, so 700x580 pixels are read from (100, 0).
  const int left = std::max(0, -placed->dst_x);
  const int top = std::max(0, -placed->dst_y);
  const int right = std::min<int>(geometry->width, screen->width - placed->dst_x);
  const int bottom = std::min<int>(geometry->height, screen->height - placed->dst_y);
  // Wholly off the screen the bounds cross: at x = 2000 on that screen, right is -80. Width and
  // height then keep their 0.
  if (right > left && bottom > top) {
    area.x = static_cast<std::int16_t>(left);
    area.y = static_cast<std::int16_t>(top);
    area.left = static_cast<std::uint16_t>(left);
    area.top = static_cast<std::uint16_t>(top);
    area.width = static_cast<std::uint16_t>(right - left);
    area.height = static_cast<std::uint16_t>(bottom - top);
  }
  return area;
}

const std::uint8_t* FrameGrabber::composed(const std::uint8_t* pixels, Area area) {
  const std::size_t stride = std::size_t{area.pictureWidth} * 4;
  const std::size_t row = std::size_t{area.width} * 4;
  // Clearing the whole canvas for every picture keeps pixels of an earlier window position from
  // showing in the black part.
  canvas_.assign(stride * area.pictureHeight, 0);
  // Rows arrive tightly packed. With 700 of 800 columns visible from column 100, row n is 2800
  // bytes copied to n * 3200 + 400.
  for (std::size_t line = 0; pixels != nullptr && line < area.height; ++line)
    std::memcpy(canvas_.data() + (area.top + line) * stride + std::size_t{area.left} * 4, pixels + line * row,
                row);
  return canvas_.data();
}

FramePicture FrameGrabber::scaled(const std::uint8_t* pixels, std::uint16_t width, std::uint16_t height) {
  FramePicture picture = adoptPicture(ffmpeg().av_frame_alloc());
  if (!picture) return nullptr;
  picture->format = AV_PIX_FMT_YUV420P;
  picture->width = size_.width;
  picture->height = size_.height;
  picture->color_range = AVCOL_RANGE_MPEG;
  // The buffer's layout follows from the format and size, so those are set first.
  if (ffmpeg().av_frame_get_buffer(picture.get(), 0) < 0) return nullptr;
  // The context is reused while the sizes stay the same and replaced when the window is resized.
  // On failure the old one is already freed, so the null must be stored too.
  scaler_ = ffmpeg().sws_getCachedContext(scaler_, width, height, AV_PIX_FMT_BGR0, size_.width, size_.height,
                                          AV_PIX_FMT_YUV420P, SWS_BILINEAR, nullptr, nullptr, nullptr);
  if (scaler_ == nullptr) return nullptr;
  const std::uint8_t* source[] = {pixels};
  const int sourceStride[] = {width * 4};
  ffmpeg().sws_scale(scaler_, source, sourceStride, 0, height, picture->data, picture->linesize);
  return picture;
}

} // namespace velmora
