#pragma once

// The fixed format of a recording's screen or window video.
namespace velmora::VideoFormat {

inline constexpr int framesPerSecond = 15;
// The longest side of a frame, in pixels; larger pictures are scaled down.
inline constexpr double maximumSide = 1920.0;
inline constexpr int bitRate = 1'500'000;
// The movie's audio track.
inline constexpr int audioBitRate = 64'000;
// Seconds between movie fragments, so that a crash loses at most this much.
inline constexpr int fragmentSeconds = 2;

} // namespace velmora::VideoFormat
