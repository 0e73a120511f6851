#pragma once

#include <QImage>

#include <cstdint>

namespace velmora::test {

// What a window of the test X server shows now, read back from the server
// (no compositor runs there, so the window's own pixels are on screen);
// a null image when it cannot be read.
QImage xWindowPicture(std::uint32_t window);

} // namespace velmora::test
