#pragma once

#include <cstdint>
#include <vector>

namespace velmora {

// One callback's worth of captured audio: the microphone's buffers first,
// then those of the computer's own sound; the caller knows how many are the
// microphone's.
struct CapturedAudio {
  struct Buffer {
    // Interleaved channels.
    int channels = 0;
    // Frame 0 channel 0, frame 0 channel 1, ...; a trailing incomplete frame
    // is ignored.
    std::vector<float> samples;

    bool operator==(const Buffer&) const = default;
  };

  // The host time of the callback, as the sound server gives it.
  std::uint64_t hostTime = 0;
  std::vector<Buffer> buffers;

  // The one mono block that is encoded: the microphone and the computer's
  // sound each averaged over all their channels frame by frame, then added
  // and clamped to -1...1. The first `microphoneBuffers` buffers are the
  // microphone's (clamped to the number of buffers).
  std::vector<float> mixed(int microphoneBuffers) const;

  bool operator==(const CapturedAudio&) const = default;
};

} // namespace velmora
