#pragma once

#include <cstdint>
#include <string>

namespace velmora {

// What the user picked to record: one display or one window of the X
// server, with the rectangle of its content in the window's coordinates.
struct CaptureFilter {
  enum class Kind { display, window };

  Kind kind = Kind::display;
  // The X window grabbed: the root window for a display.
  std::uint32_t window = 0;
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
  // The screen's or the window's name, as the picker showed it.
  std::string name;

  bool operator==(const CaptureFilter&) const = default;
};

} // namespace velmora
