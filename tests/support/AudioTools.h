#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velmora::test {

// The full path of a program found along PATH, or none.
std::optional<std::filesystem::path> findProgram(std::string_view name);

// Runs a command-line tool (sox, ffmpeg, espeak-ng, ...) found along PATH and
// returns its standard output. Throws std::runtime_error with the command
// and its standard error when it cannot run or fails.
std::string runTool(std::string_view name, const std::vector<std::string>& arguments);

// Runs `ffmpeg -v error <arguments>` and fails as runTool does.
void ffmpeg(const std::vector<std::string>& arguments);

// What a full decode with ffmpeg (48 kHz mono float) gives, and what it
// complained about on the way.
struct FfmpegDecode {
  std::int64_t samples = 0;
  std::string warnings;
};
FfmpegDecode decodeWithFfmpeg(const std::filesystem::path& file, const std::filesystem::path& scratch);

// The duration ffprobe reports for the file's container, in seconds.
double ffprobeSeconds(const std::filesystem::path& file);

// A WAV file of interleaved 32-bit float samples.
void writeFloatWav(const std::filesystem::path& path, std::uint32_t sampleRate, std::uint16_t channels,
                   const std::vector<float>& interleaved);

} // namespace velmora::test
