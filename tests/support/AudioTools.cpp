/*
 * Finds and runs command-line audio tools for tests, and writes float WAV files. A tool name is
 * resolved along PATH by findProgram and handed to ProcessRunner, and a missing program or a
 * failed run becomes std::runtime_error. The ffmpeg and ffprobeSeconds helpers go through runTool,
 * while decodeWithFfmpeg runs its command itself because it needs standard error from a successful
 * run too.
 */
#include "support/AudioTools.h"

#include "core/foundation/ProcessRunner.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <stdexcept>

namespace velmora::test {

namespace {

// Writes the low `bytes` bytes of `value`, lowest first, as RIFF requires whatever the host's byte
// order: 48000 (0xBB80) in 4 bytes becomes 80 BB 00 00.
void put(std::ofstream& out, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out.put(static_cast<char>((value >> (8 * i)) & 0xFF));
}

} // namespace

std::optional<std::filesystem::path> findProgram(std::string_view name) {
  const char* path = std::getenv("PATH");
  std::string_view folders = path ? path : "/usr/bin:/bin";
  while (!folders.empty()) {
    const auto end = folders.find(':');
    const std::filesystem::path candidate = std::filesystem::path(folders.substr(0, end)) / name;
    if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    // Without a further ':' this was the last folder, and the empty view ends the loop.
    folders = end == std::string_view::npos ? std::string_view() : folders.substr(end + 1);
  }
  return std::nullopt;
}

std::string runTool(std::string_view name, const std::vector<std::string>& arguments) {
  const auto program = findProgram(name);
  if (!program) throw std::runtime_error(std::string(name) + " is not installed");
  const ProcessCommand command{*program, arguments};
  const ProcessResult result = ProcessRunner().run(command);
  if (!result.succeeded())
    throw std::runtime_error(command.description() + " failed (" + std::to_string(result.exitCode) +
                             "): " + result.standardError);
  return result.standardOutput;
}

void ffmpeg(const std::vector<std::string>& arguments) {
  std::vector<std::string> all{"-nostdin", "-v", "error", "-y"};
  all.insert(all.end(), arguments.begin(), arguments.end());
  runTool("ffmpeg", all);
}

FfmpegDecode decodeWithFfmpeg(const std::filesystem::path& file, const std::filesystem::path& scratch) {
  const auto raw = scratch / "decoded.f32";
  const auto program = findProgram("ffmpeg");
  if (!program) throw std::runtime_error("ffmpeg is not installed");
  const ProcessCommand command{*program,
                               {"-nostdin", "-v", "warning", "-y", "-i", file.string(), "-f", "f32le", "-ac",
                                "1", "-ar", "48000", raw.string()}};
  const ProcessResult result = ProcessRunner().run(command);
  if (!result.succeeded())
    throw std::runtime_error(command.description() + " failed: " + result.standardError);
  const auto bytes = std::filesystem::file_size(raw);
  std::filesystem::remove(raw);
  // One channel of 4-byte samples: 192000 bytes are 48000 samples, one second at 48 kHz.
  return {static_cast<std::int64_t>(bytes / sizeof(float)), result.standardError};
}

double ffprobeSeconds(const std::filesystem::path& file) {
  const std::string out = runTool("ffprobe", {"-v", "error", "-show_entries", "format=duration", "-of",
                                              "default=noprint_wrappers=1:nokey=1", file.string()});
  // stod stops at the newline after the number, and throws std::invalid_argument when ffprobe
  // prints N/A for an unknown duration.
  return std::stod(out);
}

void writeFloatWav(const std::filesystem::path& path, std::uint32_t sampleRate, std::uint16_t channels,
                   const std::vector<float>& interleaved) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  const auto dataBytes = static_cast<std::uint32_t>(interleaved.size() * sizeof(float));
  out.write("RIFF", 4);
  // The RIFF size counts what follows it: "WAVE", the fmt header and its 16 bytes, the data header
  // and the samples, so 36 + dataBytes.
  put(out, 4 + 8 + 16 + 8 + dataBytes, 4);
  out.write("WAVEfmt ", 8);
  put(out, 16, 4);
  put(out, 3, 2); // IEEE float
  put(out, channels, 2);
  put(out, sampleRate, 4);
  // Bytes per second, then bytes per frame: stereo at 48000 Hz gives 384000 and 8.
  put(out, sampleRate * channels * sizeof(float), 4);
  put(out, channels * sizeof(float), 2);
  put(out, 32, 2);
  out.write("data", 4);
  put(out, dataBytes, 4);
  out.write(reinterpret_cast<const char*>(interleaved.data()), static_cast<std::streamsize>(dataBytes));
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

} // namespace velmora::test
