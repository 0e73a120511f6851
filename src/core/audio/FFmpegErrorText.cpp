/*
 * Turns an FFmpeg error code into text, falling back to the bare number when av_strerror reports
 * failure.
 */
#include "core/audio/FFmpegErrorText.h"

#include "core/audio/FFmpegLibraries.h"

namespace velmora {

std::string ffmpegErrorText(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  if (ffmpeg().av_strerror(code, text, sizeof text) < 0) return "error " + std::to_string(code);
  return text;
}

} // namespace velmora
