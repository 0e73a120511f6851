#include "XWindowPicture.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>

namespace velmora::test {

namespace {

struct Disconnect {
  void operator()(xcb_connection_t* connection) const { xcb_disconnect(connection); }
};

template <typename Reply> std::unique_ptr<Reply, decltype(&std::free)> own(Reply* reply) {
  return {reply, &std::free};
}

} // namespace

QImage xWindowPicture(std::uint32_t window) {
  const std::unique_ptr<xcb_connection_t, Disconnect> connection(xcb_connect(nullptr, nullptr));
  if (xcb_connection_has_error(connection.get())) return {};
  const auto geometry =
      own(xcb_get_geometry_reply(connection.get(), xcb_get_geometry(connection.get(), window), nullptr));
  if (!geometry || geometry->depth < 24) return {};
  const auto image =
      own(xcb_get_image_reply(connection.get(),
                              xcb_get_image(connection.get(), XCB_IMAGE_FORMAT_Z_PIXMAP, window, 0, 0,
                                            geometry->width, geometry->height, ~0u),
                              nullptr));
  if (!image) return {};
  // Xvfb's 24- and 32-bit visuals keep four bytes a pixel, blue first.
  const auto length = xcb_get_image_data_length(image.get());
  if (length < geometry->width * geometry->height * 4) return {};
  QImage picture(geometry->width, geometry->height, QImage::Format_RGB32);
  for (int y = 0; y < geometry->height; ++y)
    std::memcpy(picture.scanLine(y), xcb_get_image_data(image.get()) + y * geometry->width * 4,
                static_cast<std::size_t>(geometry->width) * 4);
  return picture;
}

} // namespace velmora::test
