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

  std::optional<AudioFileInfo> probe(const std::filesystem::path& file) override;
  void decode(const std::filesystem::path& file, const Consumer& consumer) override;
};

} // namespace velmora
