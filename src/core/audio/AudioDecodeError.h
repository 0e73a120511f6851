#pragma once

#include "core/foundation/Error.h"

#include <string>

namespace velmora {

// The error of decoding an audio file to PCM: it could not be opened as audio
// or a block could not be read.
class AudioDecodeError : public Error {
public:
  static AudioDecodeError unreadable(std::string detail) { return AudioDecodeError(std::move(detail)); }

  const std::string& detail() const { return detail_; }
  bool operator==(const AudioDecodeError& other) const { return detail_ == other.detail_; }

private:
  explicit AudioDecodeError(std::string detail)
      : Error("audio decoder: " + detail), detail_(std::move(detail)) {}

  std::string detail_;
};

} // namespace velmora
