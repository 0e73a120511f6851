/*
 * Copies the speech stretches of a recording into parts with silence between them, noting for each
 * stretch where it starts in the part. recordingTime uses those notes to map a packed time back.
 */
#include "ondevice/PackedSpeech.h"

#include "ondevice/SpeechAudio.h"

#include <algorithm>

namespace velmora {

std::vector<PackedSpeech> PackedSpeech::pack(std::span<const float> samples,
                                             const std::vector<SampleSpan>& speech, std::size_t maxLength) {
  std::vector<PackedSpeech> parts;
  for (const auto& stretch : speech) {
    const auto end = std::min(stretch.end, samples.size());
    if (stretch.start >= end) continue;
    const SampleSpan inside{stretch.start, end};
    // With a limit of 10000, a part of 4000 samples still takes a stretch of 2800 (4000 + 3200 +
    // 2800), but one of 2801 opens a new part.
    if (parts.empty() || parts.back().samples_.size() + pauseSamples + inside.length() > maxLength) {
      parts.emplace_back();
    }
    parts.back().append(samples, inside);
  }
  return parts;
}

void PackedSpeech::append(std::span<const float> samples, SampleSpan stretch) {
  // The pause must be added before the start is noted, or times would be off by its length.
  if (!placed_.empty()) samples_.resize(samples_.size() + pauseSamples, 0.0f);
  placed_.push_back({samples_.size(), stretch});
  const auto piece = samples.subspan(stretch.start, stretch.length());
  samples_.insert(samples_.end(), piece.begin(), piece.end());
}

double PackedSpeech::recordingTime(double packedSeconds) const {
  const double rate = SpeechAudio::sampleRate;
  const double at = std::max(packedSeconds, 0.0) * rate;
  auto placed = std::upper_bound(placed_.begin(), placed_.end(), at, [](double sample, const Placed& piece) {
    return sample < static_cast<double>(piece.packedStart);
  });
  if (placed == placed_.begin()) return 0;
  --placed;
  // If a 4000-sample stretch is followed by one at 7200, packed sample 5000 lies in the pause and
  // is held to 4000.
  const auto into = std::min(at - static_cast<double>(placed->packedStart),
                             static_cast<double>(placed->recording.length()));
  return (static_cast<double>(placed->recording.start) + into) / rate;
}

} // namespace velmora
