#pragma once

namespace velmora {

// The pixel size of the video's frames.
struct VideoFrameSize {
  int width = 0;
  int height = 0;

  // The picture scaled so that its longer side is at most the format's
  // maximum (never enlarged), each side even and at least 2. The sides must
  // be finite.
  static VideoFrameSize fitting(double width, double height);

  bool operator==(const VideoFrameSize&) const = default;
};

} // namespace velmora
