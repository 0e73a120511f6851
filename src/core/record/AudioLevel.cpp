/*
 * Maps a block's mean square to a meter level that is linear in decibels.
 */
#include "core/record/AudioLevel.h"

#include <algorithm>
#include <cmath>

namespace velmora::AudioLevel {

float meter(const std::vector<float>& samples) {
  if (samples.empty()) return 0.0F;
  float sumOfSquares = 0.0F;
  for (const float sample : samples) sumOfSquares += sample * sample;
  const float meanSquare = sumOfSquares / static_cast<float>(samples.size());
  // The negated test also sends NaN to 0.
  if (!(meanSquare > 0.0F)) return 0.0F;
  // A mean square of 0.001 is -30 dB, so (-30 + 60) / 60 = 0.5.
  const float level = (10.0F * std::log10(meanSquare) - floorDecibels) / -floorDecibels;
  return std::clamp(level, 0.0F, 1.0F);
}

} // namespace velmora::AudioLevel
