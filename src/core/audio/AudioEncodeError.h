#pragma once

#include "core/foundation/Error.h"

#include <string>

namespace velmora {

// The error of writing an Ogg Opus file from PCM audio: the file could not be
// made or written, or the resampler or the Opus encoder failed.
class AudioEncodeError : public Error {
public:
  enum class Kind { file, encoder };

  static AudioEncodeError file(std::string detail);
  static AudioEncodeError encoder(std::string detail);

  Kind kind() const { return kind_; }
  const std::string& detail() const { return detail_; }

  bool operator==(const AudioEncodeError& other) const {
    return kind_ == other.kind_ && detail_ == other.detail_;
  }

private:
  AudioEncodeError(Kind kind, std::string detail);

  Kind kind_;
  std::string detail_;
};

} // namespace velmora
