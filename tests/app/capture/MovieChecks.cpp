/*
 * Makes the pictures and tones that the capture tests feed in, and reads finished movies back.
 * Pictures are built in memory with FFmpeg, while tones and probes come from running sox and
 * ffprobe, so a test judges its movie by a reader other than the writer under test.
 */
#include "MovieChecks.h"

#include "support/AudioTools.h"
#include "support/TempDir.h"

#include "core/audio/FFmpegLibraries.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <string>

namespace velmora::test {

FramePicture greyPicture(VideoFrameSize size, std::uint8_t level) {
  FramePicture picture = adoptPicture(FFmpegLibraries::loaded().av_frame_alloc());
  picture->format = AV_PIX_FMT_YUV420P;
  picture->width = size.width;
  picture->height = size.height;
  // Format and size must be set before this call, which derives the planes from them. Rows may be
  // padded, so the fills below go by linesize and not by width.
  if (FFmpegLibraries::loaded().av_frame_get_buffer(picture.get(), 0) < 0)
    throw std::runtime_error("no picture buffer");
  std::memset(picture->data[0], level, static_cast<std::size_t>(picture->linesize[0]) * size.height);
  // The two colour planes have half the rows, 120 for a height of 240, and 128 is their neutral
  // value, which leaves the picture grey.
  for (int plane = 1; plane < 3; ++plane)
    std::memset(picture->data[plane], 128,
                static_cast<std::size_t>(picture->linesize[plane]) * size.height / 2);
  return picture;
}

Frame frameAt(std::int64_t hostNanos, VideoFrameSize size) {
  // The timescale of a billion makes the time's value a count of nanoseconds.
  return Frame{greyPicture(size), {hostNanos, 1'000'000'000}};
}

std::vector<float> tone(double seconds, const std::filesystem::path& scratch) {
  const auto raw = scratch / "tone.raw";
  runTool("sox", {"-n", "-r", "48000", "-c", "1", "-b", "32", "-e", "floating-point", "-t", "raw",
                  raw.string(), "synth", std::to_string(seconds), "sine", "440", "vol", "0.5"});
  const std::string bytes = readFile(raw);
  std::vector<float> samples(bytes.size() / sizeof(float));
  std::memcpy(samples.data(), bytes.data(), samples.size() * sizeof(float));
  return samples;
}

nlohmann::json probe(const std::filesystem::path& file) {
  // With -count_frames ffprobe decodes the streams, so nb_read_frames is a real count and not one
  // taken from the header.
  return nlohmann::json::parse(runTool("ffprobe", {"-v", "error", "-show_entries",
                                                   "stream=codec_name,codec_type,r_frame_rate,width,height,"
                                                   "sample_rate,channels,nb_read_frames:format=duration",
                                                   "-count_frames", "-of", "json", file.string()}));
}

std::vector<double> videoTimes(const std::filesystem::path& file) {
  const auto packets =
      nlohmann::json::parse(runTool("ffprobe", {"-v", "error", "-select_streams", "v", "-show_entries",
                                                "packet=pts_time", "-of", "json", file.string()}));
  std::vector<double> times;
  for (const auto& packet : packets.at("packets"))
    times.push_back(std::stod(packet.at("pts_time").get<std::string>()));
  // Packets come in decoding order, which can differ from the order of presentation.
  std::sort(times.begin(), times.end());
  return times;
}

nlohmann::json streamOf(const nlohmann::json& probe, const std::string& type) {
  for (const auto& stream : probe.at("streams"))
    if (stream.value("codec_type", "") == type) return stream;
  throw std::runtime_error("no " + type + " stream in " + probe.dump());
}

} // namespace velmora::test
