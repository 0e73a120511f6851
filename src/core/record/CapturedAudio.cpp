#include "core/record/CapturedAudio.h"

#include <algorithm>
#include <span>

namespace velmora {

namespace {

std::size_t wholeFrames(const CapturedAudio::Buffer& buffer) {
  return buffer.channels > 0 ? buffer.samples.size() / static_cast<std::size_t>(buffer.channels) : 0;
}

// Frame i of the result is the sum of every channel of frame i of every
// buffer, divided by the channels of the whole group: a shorter buffer adds
// nothing to the later frames but still counts in the divisor.
std::vector<float> groupAverage(std::span<const CapturedAudio::Buffer> group) {
  int channels = 0;
  std::size_t frames = 0;
  for (const auto& buffer : group) {
    channels += std::max(buffer.channels, 0);
    frames = std::max(frames, wholeFrames(buffer));
  }
  if (channels <= 0) return {};

  std::vector<float> average(frames, 0.0F);
  for (const auto& buffer : group) {
    const auto width = static_cast<std::size_t>(std::max(buffer.channels, 0));
    for (std::size_t frame = 0; frame < wholeFrames(buffer); ++frame) {
      for (std::size_t channel = 0; channel < width; ++channel)
        average[frame] += buffer.samples[frame * width + channel];
    }
  }
  for (auto& value : average) value /= static_cast<float>(channels);
  return average;
}

} // namespace

std::vector<float> CapturedAudio::mixed(int microphoneBuffers) const {
  const auto split = static_cast<std::size_t>(std::clamp<std::int64_t>(microphoneBuffers, 0, buffers.size()));
  const std::span<const Buffer> all(buffers);
  const auto microphone = groupAverage(all.first(split));
  const auto system = groupAverage(all.subspan(split));

  std::vector<float> mono(std::max(microphone.size(), system.size()), 0.0F);
  for (std::size_t i = 0; i < mono.size(); ++i) {
    const float sum = (i < microphone.size() ? microphone[i] : 0.0F) + (i < system.size() ? system[i] : 0.0F);
    mono[i] = std::clamp(sum, -1.0F, 1.0F);
  }
  return mono;
}

} // namespace velmora
