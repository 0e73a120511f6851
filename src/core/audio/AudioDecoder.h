#pragma once

#include <filesystem>
#include <functional>
#include <span>

namespace velmora {

// Decodes an audio file to mono float samples at the file's own rate.
class AudioDecoder {
public:
  // Takes one block of samples with its rate in Hz. It may do slow work, and
  // may stop the decoding by throwing.
  using Consumer = std::function<void(std::span<const float> samples, double sampleRate)>;

  virtual ~AudioDecoder() = default;
  // Calls `consumer` once per block, in order, before reading the next.
  // Throws AudioDecodeError, or the consumer's exception unchanged.
  virtual void decode(const std::filesystem::path& file, const Consumer& consumer) = 0;
};

} // namespace velmora
