/*
 * Computes frame sizes by one scale for both sides, then rounds each down to even.
 */
#include "core/record/VideoFrameSize.h"

#include "core/record/VideoFormat.h"

#include <algorithm>

namespace velmora {

namespace {

// Encoders want even sides.
int evenSide(double side) {
  const int whole = static_cast<int>(side);
  return whole < 2 ? 2 : whole / 2 * 2;
}

} // namespace

VideoFrameSize VideoFrameSize::fitting(double width, double height) {
  const double longer = std::max(width, height);
  // Sides of 2560 and 1440 give 0.75, so 1920 by 1080.
  const double scale = longer <= 1.0 ? 1.0 : std::min(VideoFormat::maximumSide / longer, 1.0);
  return {evenSide(width * scale), evenSide(height * scale)};
}

} // namespace velmora
