#pragma once

#include "ondevice/VoiceActivity.h"

#include <cstddef>
#include <span>
#include <vector>

namespace velmora {

// The stretches of speech of a recording laid one after the other with a
// short pause between two, so that the recogniser fills each of its
// 30-second windows with speech as whisper.cpp does with continuous audio,
// instead of spending a window on each stretch; and the way back from a time
// in the packed audio to the recording's own.
class PackedSpeech {
public:
  // The pause between two stretches keeps the words at the seam apart.
  static constexpr std::size_t pauseSamples = 3'200;

  // Packs the stretches of `speech` (spans of `samples`, in order) into
  // parts of at most `maxLength` packed samples, so that the memory a part
  // costs the recogniser stays bounded; a stretch is never split (a longer
  // one is a part of its own).
  static std::vector<PackedSpeech> pack(std::span<const float> samples, const std::vector<SampleSpan>& speech,
                                        std::size_t maxLength);

  const std::vector<float>& samples() const { return samples_; }

  // The recording's time, in seconds, of a time in the packed audio; a time
  // in a pause, or past the end, is the end of the stretch before it.
  double recordingTime(double packedSeconds) const;

private:
  struct Placed {
    std::size_t packedStart = 0;
    SampleSpan recording;
  };

  void append(std::span<const float> samples, SampleSpan stretch);

  std::vector<float> samples_;
  std::vector<Placed> placed_;
};

} // namespace velmora
