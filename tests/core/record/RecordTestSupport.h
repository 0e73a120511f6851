#pragma once

#include "core/audio/OggOpus.h"
#include "core/audio/OggOpusEncoder.h"
#include "support/TempDir.h"

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace velmora::test {

// An Ogg Opus file whose packets add up to exactly `samples` 48 kHz samples
// (a multiple of 120) with the given identification header. The packets are
// table-of-contents bytes only: enough to measure, nothing to play.
inline std::string opusOfSamples(std::int64_t samples, const std::string& head) {
  constexpr std::uint8_t twentyMs = 1 << 3;       // SILK narrow band, 20 ms, one frame
  constexpr std::uint8_t twoAndAHalfMs = 16 << 3; // CELT, 2.5 ms, one frame
  std::vector<OggOpus::EncodedPacket> packets;
  for (; samples >= 960; samples -= 960) packets.push_back({std::string(1, char(twentyMs)), 960});
  for (; samples >= 120; samples -= 120) packets.push_back({std::string(1, char(twoAndAHalfMs)), 120});
  return OggOpus::write(head, 7, packets);
}

// Seconds of a 440 Hz tone at `rate`, as the recorder's capture hands it over.
inline std::vector<float> tone(double seconds, double rate) {
  std::vector<float> samples(static_cast<std::size_t>(seconds * rate));
  for (std::size_t i = 0; i < samples.size(); ++i)
    samples[i] = 0.3f * static_cast<float>(std::sin(2 * M_PI * 440.0 * static_cast<double>(i) / rate));
  return samples;
}

// Writes `seconds` of tone to `file` the way the recorder does, in blocks of
// 100 ms, and finishes the stream.
inline void recordTone(const std::filesystem::path& file, double seconds) {
  OggOpusEncoder encoder(file);
  const auto samples = tone(seconds, 44'100);
  for (std::size_t start = 0; start < samples.size(); start += 4'410)
    encoder.append(std::span(samples).subspan(start, std::min<std::size_t>(4'410, samples.size() - start)),
                   44'100);
  encoder.finish();
}

} // namespace velmora::test
