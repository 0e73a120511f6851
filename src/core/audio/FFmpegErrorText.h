#pragma once

#include <string>

namespace velmora {

// FFmpeg's own words for one of its negative error codes.
std::string ffmpegErrorText(int code);

} // namespace velmora
