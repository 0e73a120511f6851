#pragma once

namespace velmora {

// What one grab of the picked display or window gave.
enum class FrameStatus {
  // A new picture.
  complete = 0,
  // Nothing changed or could be read this time (the window is not shown).
  idle = 1,
  blank = 2,
  suspended = 3,
  started = 4,
  // The window or display is gone: no picture will come any more.
  stopped = 5,
};

} // namespace velmora
