#pragma once

#include "core/record/VideoFrameSize.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <vector>

extern "C" {
struct AVCodecContext;
struct AVFormatContext;
struct AVFrame;
struct AVPacket;
struct AVStream;
}

namespace velmora {

// The movie file itself: a fragmented QuickTime movie with an HEVC track and
// a mono AAC track, written with FFmpeg. Fragments are cut every
// `VideoFormat::fragmentSeconds` and flushed at once, so a file that is
// never closed stays readable up to its last fragment. Not thread-safe: the
// movie writer calls it one step at a time. Every failure throws
// CaptureError (status) naming the FFmpeg call.
class MovieFile {
public:
  static constexpr int sampleRate = 48'000;

  MovieFile(const std::filesystem::path& url, VideoFrameSize size);
  // Frees what is left; a file that was not closed keeps its fragments.
  ~MovieFile();
  MovieFile(const MovieFile&) = delete;
  MovieFile& operator=(const MovieFile&) = delete;

  // Mono samples whose first one is sample `position` of the timeline.
  // Samples that overlap what was already given are skipped; a gap is
  // filled with silence up to the encoder's next frame.
  void writeAudio(std::span<const float> samples, std::int64_t position);
  // A picture of the video's size and pixel format at `mediaNanos`.
  void writeVideo(const AVFrame& picture, std::uint64_t mediaNanos);
  // Drains both encoders and writes the movie's end.
  void close();

private:
  struct Track {
    AVCodecContext* codec = nullptr;
    AVStream* stream = nullptr;
  };

  void release();
  void openVideo(VideoFrameSize size);
  void openAudio();
  void openFile(const std::filesystem::path& url);
  void encodeAudioFrame(std::size_t count);
  void padAudio();
  void encode(Track& track, const AVFrame* frame);

  AVFormatContext* format_ = nullptr;
  AVPacket* packet_ = nullptr;
  Track video_;
  Track audio_;
  std::vector<float> pending_;
  // Timeline position of the first pending sample, once audio came.
  std::int64_t pendingStart_ = 0;
  bool audioStarted_ = false;
  std::int64_t lastVideoPts_ = -1;
};

} // namespace velmora
