#pragma once

#include "core/audio/AudioDecoder.h"
#include "core/audio/AudioProbe.h"

#include <cstddef>

namespace velmora {

// Probing and decoding on FFmpeg (libavformat and libavcodec): every
// container and codec the installed FFmpeg reads. Several channels are mixed
// down to mono by their mean. Holds no state.
class FFmpegAudioDecoder final : public AudioProbe, public AudioDecoder {
public:
  // Frames per block handed to a consumer; only the last block of a file,
  // or of a stretch at one rate, is shorter.
  static constexpr std::size_t blockFrames = 65'536;
  // A lower rate is no audio: far below any recording's (telephone speech
  // has 8 kHz), and each of its samples would become tens of thousands at
  // the rates the audio is converted to, a few bytes of file claiming
  // gigabytes. Such a file is not opened, such a frame not read.
  static constexpr int lowestSampleRate = 1'000;

  std::optional<AudioFileInfo> probe(const std::filesystem::path& file) override;
  void decode(const std::filesystem::path& file, const Consumer& consumer) override;
};

} // namespace velmora
