#pragma once

#include "app/capture/Frame.h"
#include "core/record/VideoFrameSize.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <vector>

namespace velmora::test {

// A picture of one grey level in the movie's pixel format.
FramePicture greyPicture(VideoFrameSize size, std::uint8_t level = 128);
// A frame of such a picture taken at `hostNanos`.
Frame frameAt(std::int64_t hostNanos, VideoFrameSize size = {320, 240});

// A 440 Hz tone made with sox: mono 48 kHz float samples.
std::vector<float> tone(double seconds, const std::filesystem::path& scratch);

// What ffprobe says of the file's streams and container (JSON).
nlohmann::json probe(const std::filesystem::path& file);
// The presentation times of the video's packets in seconds, in order.
std::vector<double> videoTimes(const std::filesystem::path& file);
// The stream of this type ("video" or "audio") in a probe; fails when absent.
nlohmann::json streamOf(const nlohmann::json& probe, const std::string& type);

} // namespace velmora::test
