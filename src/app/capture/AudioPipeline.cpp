#include "app/capture/AudioPipeline.h"

#include "core/record/AudioLevel.h"

#include <algorithm>

namespace velmora {

AudioPipeline::AudioPipeline(std::unique_ptr<OggOpusEncoder> encoder, MovieAudio* movie)
    : encoder_(std::move(encoder)), movie_(movie) {}

void AudioPipeline::beginStretch() { stretchBegins_ = true; }

void AudioPipeline::add(const CapturedAudio& block, double sampleRate, int microphoneBuffers) {
  const auto mixed = block.mixed(microphoneBuffers);
  // Raised before the encoder is waited for, so that a take meanwhile
  // neither loses nor repeats this block's level.
  raiseLevel(AudioLevel::meter(mixed));
  const auto position = encoder_->length();
  const auto converted = encoder_->append(mixed, sampleRate);
  // Host times are CLOCK_MONOTONIC nanoseconds already.
  const auto stretchStart = stretchBegins_ ? std::optional<std::uint64_t>(block.hostTime) : std::nullopt;
  stretchBegins_ = false;
  if (movie_) movie_->appendAudio(converted, position, stretchStart);
}

float AudioPipeline::takeLevel() {
  std::lock_guard lock(levelMutex_);
  return std::exchange(level_, 0.0F);
}

void AudioPipeline::pause() {
  if (movie_) movie_->pause();
}

void AudioPipeline::finish() {
  const auto position = encoder_->length();
  const auto tail = encoder_->finish();
  if (movie_) movie_->appendAudio(tail, position, std::nullopt);
}

void AudioPipeline::raiseLevel(float level) {
  std::lock_guard lock(levelMutex_);
  level_ = std::max(level_, level);
}

} // namespace velmora
