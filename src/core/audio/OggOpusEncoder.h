#pragma once

#include "core/audio/MonoResampler.h"
#include "core/audio/OggOpusWriter.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <vector>

struct OpusEncoder;

namespace velmora {

// Writes mono PCM audio, at whatever rate it arrives, to an Ogg Opus file
// while it comes in: resampled to 48 kHz, encoded with libopus at 32 kbit/s
// in 20 ms packets, and every completed page written at once, so that a file
// in progress is readable up to its last page. Its operations run one at a
// time; callers on other threads wait for each other.
//
// Calling order: construct, append any number of blocks, finish once.
class OggOpusEncoder {
public:
  static constexpr double sampleRate = 48'000.0;
  static constexpr std::int32_t bitRate = 32'000;
  static constexpr std::int64_t packetSamples = 960;

  // Creates (or replaces) the file, mode 0644, and writes the header pages.
  // Throws AudioEncodeError.
  explicit OggOpusEncoder(const std::filesystem::path& creating);
  ~OggOpusEncoder();
  OggOpusEncoder(const OggOpusEncoder&) = delete;
  OggOpusEncoder& operator=(const OggOpusEncoder&) = delete;

  // Encodes a block of samples at `rate` Hz and returns it as the 48 kHz
  // samples handed to the encoder (unchanged at 48 kHz). A change of rate
  // first drains what the previous rate's resampler held. Throws
  // AudioEncodeError; after a failure the encoder can still be finished.
  std::vector<float> append(std::span<const float> samples, double rate);

  // Encodes what the resampler and encoder still hold, writes the last page
  // (its granule the encoded length plus the pre-skip), flushes the file to
  // disk and closes it, also when a step fails. Returns the resampler's last
  // samples. A second call does nothing and returns an empty list.
  std::vector<float> finish();

  // 48 kHz samples handed to the encoder so far.
  std::int64_t length() const;
  // Leading samples the decoder discards, as stored in the identification header.
  std::int64_t preSkip() const { return preSkip_; }

private:
  std::vector<float> resample(std::span<const float> samples, double rate);
  void encode(std::span<const float> samples);
  void encodePacket(const float* frame);
  void padFinalPacket();

  struct DestroyOpus {
    void operator()(OpusEncoder* encoder) const;
  };

  mutable std::mutex mutex_;
  std::unique_ptr<OpusEncoder, DestroyOpus> opus_;
  std::int64_t preSkip_ = 0;
  std::optional<OggOpusWriter> writer_;
  std::unique_ptr<MonoResampler> resampler_;
  // Samples waiting for a whole 20 ms frame.
  std::vector<float> frame_;
  std::vector<unsigned char> packet_;
  std::int64_t length_ = 0;
  // Packets written to the file so far.
  std::int64_t packets_ = 0;
  bool finished_ = false;
};

} // namespace velmora
