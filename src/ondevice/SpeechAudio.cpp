/*
 * Decodes an audio file block by block and gathers it at one fixed rate, each block passing
 * through a resampler made for the rate it came with.
 */
#include "ondevice/SpeechAudio.h"

#include "core/audio/FFmpegAudioDecoder.h"
#include "core/audio/MonoResampler.h"
#include "core/foundation/CancellationError.h"

#include <memory>

namespace velmora::SpeechAudio {

std::vector<float> load(const std::filesystem::path& file, std::stop_token stop) {
  std::vector<float> samples;
  std::unique_ptr<MonoResampler> resampler;
  FFmpegAudioDecoder decoder;
  decoder.decode(file, [&](std::span<const float> block, double rate) {
    if (stop.stop_requested()) throw CancellationError();
    // A file may change its rate midway: what the old resampler holds goes first.
    if (!resampler || resampler->inputRate() != rate) {
      if (resampler) resampler->drain(samples);
      resampler = std::make_unique<MonoResampler>(rate, sampleRate);
    }
    resampler->convert(block, samples);
  });
  // The resampler may still hold the tail of the audio; a file that gave no blocks has none.
  if (resampler) resampler->drain(samples);
  return samples;
}

} // namespace velmora::SpeechAudio
