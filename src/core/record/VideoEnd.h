#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace velmora {

// Why the screen video of a recording ended while its audio went on.
enum class VideoEnd { sourceGone, streamFailed, lowDiskSpace, writerFailed };

inline constexpr std::array<VideoEnd, 4> allVideoEnds{VideoEnd::sourceGone, VideoEnd::streamFailed,
                                                      VideoEnd::lowDiskSpace, VideoEnd::writerFailed};

// The case name.
std::string_view rawValue(VideoEnd end);

// False only when the movie writer failed: such a movie is not kept.
bool keepsVideo(VideoEnd end);

// The end that the error code of a stopped screen-capture stream stands for;
// an unknown code, or none, counts as a failed stream.
VideoEnd videoEndFromStreamErrorCode(std::optional<std::int64_t> code);

} // namespace velmora
