/*
 * Translates the reasons for a video's end into names and into whether the movie stays, and stream
 * error codes into reasons.
 */
#include "core/record/VideoEnd.h"

namespace velmora {

std::string_view rawValue(VideoEnd end) {
  switch (end) {
  case VideoEnd::sourceGone:
    return "sourceGone";
  case VideoEnd::streamFailed:
    return "streamFailed";
  case VideoEnd::lowDiskSpace:
    return "lowDiskSpace";
  case VideoEnd::writerFailed:
    return "writerFailed";
  }
  return {};
}

bool keepsVideo(VideoEnd end) { return end != VideoEnd::writerFailed; }

VideoEnd videoEndFromStreamErrorCode(std::optional<std::int64_t> code) {
  if (!code) return VideoEnd::streamFailed;
  if (*code == -3822) return VideoEnd::lowDiskSpace;
  // Both bounds belong to the range, so -3815, -3814 and -3813 all match.
  if (*code >= -3815 && *code <= -3813) return VideoEnd::sourceGone;
  return VideoEnd::streamFailed;
}

} // namespace velmora
